// A store module's queue of signing requests, oldest first.
//
// A requester queues its request and waits (on its own connection
// thread) until a signer answers it. Signers see the oldest unanswered
// request (CheckOldest) and answer it (AnswerOldest); answers are matched
// to requests by order alone. The answer is published under the queue's
// lock only once its copy is complete. A waiter whose caller has gone, or
// whose server is stopping, drops its request and returns none, so no
// request is left waiting for ever.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vellmark {

// One queued request. FRequest points at the waiting call's own bytes,
// which stay valid while it waits; FResult is none until answered.
struct TSignReq {
  std::string_view FRequest;
  std::optional<std::string> FResult;
};

class SignRequestQueue {
 public:
  // The waiter wakes on an answer, and at least every poll_ms to ask
  // abandoned().
  static constexpr int kPollMs = 50;

  // Queues the request, runs after_queued (which starts the signer), then
  // waits. Returns the answer, or none when abandoned() said so.
  std::optional<std::string> Wait(std::string_view request,
                                  const std::function<void()>& after_queued,
                                  const std::function<bool()>& abandoned);
  // A full copy of the oldest unanswered request; false when none.
  bool CheckOldest(std::string& request);
  // Answers the oldest unanswered request with a copy of cert; nothing
  // happens when none is waiting.
  void AnswerOldest(std::string_view cert);
  std::size_t Count();

 private:
  TSignReq* OldestUnanswered();  // with lock_ held

  std::mutex lock_;
  std::condition_variable answered_;
  std::list<TSignReq*> FSignReqs;
};

}  // namespace vellmark
