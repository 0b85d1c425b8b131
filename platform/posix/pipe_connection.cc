// Serving one connection of the pipe server: the greeting, the wait for
// each request under the idle rules (applied by the listener), the request
// read under its deadline and budget, the call, and the answer written
// under its deadline.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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
  // The wait for a request is a blocking receive that the listener ends
  // when the idle rules say so; a request that fits the read-ahead comes
  // whole with it: one system call per request.
  FrameReader reader(fd);
  std::string payload;
  for (bool first = true; !stopping_.load(); first = false) {
    if (!AwaitRequest(reader, connection, state, first)) return;
    std::uint32_t declared = 0;
    FrameLimits limits{settings_.max_frame, TickCount() + settings_.frame_timeout_ms,
                       pending_.get()};
    std::string_view request;
    FrameStatus status = reader.Read(limits, payload, request, declared);
    if (status == FrameStatus::Closed || status == FrameStatus::TimedOut ||
        status == FrameStatus::Reset) {
      return;
    }
    connection->in_call.store(true);
    Message response = Answer(fd, state, request, declared, status);
    connection->in_call.store(false);
    reader.Done();
    WipePayload(payload);
    std::string encoded;
    try {
      encoded = EncodeMessage(response, kFrameHeaderSize);
    } catch (const std::exception& e) {
      encoded = EncodeMessage(Message::MakeException(response, "EMessageFormat", e.what()),
                              kFrameHeaderSize);
    }
    std::uint64_t allowed = stopping_.load() ? kStopAnswerMs : settings_.write_timeout_ms;
    bool sent = WriteFramed(fd, encoded, TickCount() + allowed);
    halvex::WipeString(encoded);  // an answer may carry a seed
    if (!sent) return;
  }
}

// Waits until bytes of the next request are at hand; false when the
// connection is to close instead (closed by the client, shut by the
// listener as idle, server stopping). The wait has no timeout of its own,
// which would cost a timer for every request: the listener looks at
// waiting connections every slice and shuts one that has been idle too
// long for reading, which ends the wait (a request sent before that is
// still read and answered).
bool PipeServer::AwaitRequest(FrameReader& reader, Connection* connection,
                              const ConnectionState& state, bool first) {
  if (reader.Buffered() > 0) return true;  // sent along with the last one
  IdleWait& idle = connection->idle;
  {
    std::lock_guard<std::mutex> lock(idle.lock);
    idle.state = &state;
    idle.fd = connection->fd;
    idle.first = first;
    idle.since = TickCount();
  }
  FrameReader::Fill got;
  do {
    got = reader.Receive(true);
  } while (got == FrameReader::Fill::NoData);  // interrupted
  std::lock_guard<std::mutex> lock(idle.lock);
  idle.state = nullptr;
  return got == FrameReader::Fill::Data;
}

// Called on the listener thread every slice. The list is copied under
// mutex_ and looked at without it: a hold's check may take a store's lock,
// under which a parking call takes mutex_. Only this thread removes
// connections, so the pointers stay good.
void PipeServer::EndIdleConnections() {
  std::vector<Connection*> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) all.push_back(c.get());
  }
  const std::uint64_t now = TickCount();
  const bool others_wait = waiting_count_.load() > 0;
  for (Connection* c : all) {
    IdleWait& idle = c->idle;
    std::lock_guard<std::mutex> lock(idle.lock);
    if (idle.state == nullptr) continue;  // in a call, or not yet waiting
    std::uint64_t limit = settings_.idle_timeout_ms;
    // A slot taken by a client that sends nothing goes to one in line.
    if (idle.first && others_wait) {
      limit = std::min<std::uint64_t>(limit, settings_.first_request_ms);
    }
    // Its thread waits, so nothing attaches to its state meanwhile.
    if (now - idle.since < limit || idle.state->Holding()) continue;
    ::shutdown(idle.fd, SHUT_RD);
  }
}

Message PipeServer::Answer(int fd, ConnectionState& state, std::string_view payload,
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
