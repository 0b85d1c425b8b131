// Serving one connection of the pipe server: the greeting, the wait for
// each request under the idle rules, the request read under its deadline
// and budget, the call, and the answer written under its deadline.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "platform/pipe_server.h"
#include "platform/process.h"
#include "platform/remote_exception.h"
#include "toolkit/util/wipe.h"

namespace vellmark::platform {

namespace {

constexpr char kGreeting = 'R';
// How long a call that was running when the server began to stop may
// take to write its answer.
constexpr std::uint64_t kStopAnswerMs = 2000;
// How often a waiting connection looks again at the idle rules (which
// therefore hold to within this).
constexpr std::uint64_t kIdleSliceMs = 250;

int PeerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

}  // namespace

void PipeServer::ServeClient(Connection* connection) {
  const int fd = connection->fd;
  ConnectionState state(next_connection_id_++, PeerPid(fd));
  state.park = [this, connection] { return Park(connection); };
  state.unpark = [this, connection] { Unpark(connection); };
  if (!stopping_.load() &&
      WriteExact(fd, &kGreeting, 1, TickCount() + settings_.write_timeout_ms)) {
    try {
      ServeCalls(connection, state);
    } catch (const std::exception& e) {
      // Out of memory for a frame, say: this connection ends, others go on.
      if (log_) log_(std::string("connection dropped: ") + e.what());
    }
  }
  // What the client held through this connection (its logins) ends with it.
  state.ReleaseAll(log_);
}

void PipeServer::ServeCalls(Connection* connection, ConnectionState& state) {
  const int fd = connection->fd;
  // The wait for a request is a blocking receive, woken every slice to
  // look at the idle rules; a request that fits the read-ahead comes whole
  // with it: one system call per request.
  timeval slice{0, static_cast<suseconds_t>(kIdleSliceMs * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  FrameReader reader(fd);
  std::string payload;
  for (bool first = true; !stopping_.load(); first = false) {
    if (!AwaitRequest(reader, state, first)) return;
    std::uint32_t declared = 0;
    FrameLimits limits{settings_.max_frame, TickCount() + settings_.frame_timeout_ms,
                       pending_.get()};
    FrameStatus status = reader.Read(limits, payload, declared);
    if (status == FrameStatus::Closed || status == FrameStatus::TimedOut ||
        status == FrameStatus::Reset) {
      return;
    }
    connection->in_call.store(true);
    Message response = Answer(fd, state, payload, declared, status);
    connection->in_call.store(false);
    WipePayload(payload);
    std::string encoded;
    try {
      encoded = EncodeMessage(response);
    } catch (const std::exception& e) {
      encoded = EncodeMessage(Message::MakeException(response, "EMessageFormat", e.what()));
    }
    std::uint64_t allowed = stopping_.load() ? kStopAnswerMs : settings_.write_timeout_ms;
    bool sent = WriteFrame(fd, encoded, TickCount() + allowed);
    halvex::WipeString(encoded);  // an answer may carry a seed
    if (!sent) return;
  }
}

// Waits until bytes of the next request are at hand; false when the
// connection is to close instead (closed by the client, idle too long,
// server stopping).
bool PipeServer::AwaitRequest(FrameReader& reader, const ConnectionState& state, bool first) {
  if (reader.Buffered() > 0) return true;  // sent along with the last one
  const std::uint64_t since = TickCount();
  for (;;) {
    if (stopping_.load()) return false;
    // Returns after a slice at most.
    FrameReader::Fill got = reader.Receive(true);
    if (got != FrameReader::Fill::NoData) return got == FrameReader::Fill::Data;
    if (state.Holding()) continue;
    std::uint64_t limit = settings_.idle_timeout_ms;
    // A slot taken by a client that sends nothing goes to one in line.
    if (first && waiting_count_.load() > 0) {
      limit = std::min<std::uint64_t>(limit, settings_.first_request_ms);
    }
    if (TickCount() - since >= limit) {
      // A request that arrives just as the time runs out is still served.
      return reader.Receive(false) == FrameReader::Fill::Data;
    }
  }
}

Message PipeServer::Answer(int fd, ConnectionState& state, const std::string& payload,
                           std::uint32_t declared, FrameStatus status) {
  Message empty(MessageKind::Exception, "", "", "");
  if (status == FrameStatus::TooLarge) {
    return Message::MakeException(empty, "EMessageFormat",
                                  "Message of " + std::to_string(declared) +
                                      " bytes exceeds the limit of " +
                                      std::to_string(settings_.max_frame) + " bytes");
  }
  if (status == FrameStatus::OverBudget) {
    return Message::MakeException(empty, "EServerBusy",
                                  "Message of " + std::to_string(declared) +
                                      " bytes refused: the server already holds " +
                                      std::to_string(settings_.max_pending_bytes) +
                                      " bytes of incomplete requests; try again");
  }
  Message request;
  try {
    request = DecodeMessage(payload);
  } catch (const std::exception& e) {
    return Message::MakeException(empty, "EMessageFormat", e.what());
  }
  if (request.Kind() != MessageKind::Request) {
    return Message::MakeException(request, "EMessageFormat", "Message is not a request");
  }
  try {
    CallScope scope(fd, stopping_, &state);
    return handler_(request);
  } catch (const std::exception& e) {
    return Message::MakeException(request, TransportClassName(e), e.what());
  }
}

}  // namespace vellmark::platform
