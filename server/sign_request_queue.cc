/*
 * Lets threads wait for answers from other threads, using a list of pointers to entries on the
 * waiters' own stacks. AnswerOldest only fills in a result; Wait alone removes the entry. An
 * answered entry can thus stay listed until its waiter wakes, so lookups skip it while Count()
 * includes it.
 */
#include "server/sign_request_queue.h"

#include <algorithm>
#include <chrono>

namespace vellmark {

std::optional<std::string> SignRequestQueue::Wait(std::string_view request,
                                                  const std::function<void()>& after_queued,
                                                  const std::function<bool()>& abandoned) {
  TSignReq entry{request, std::nullopt};
  {
    std::lock_guard<std::mutex> lock(lock_);
    FSignReqs.push_back(&entry);
  }
  // Needs lock_ held, and must run on every way out, or the list would keep a pointer to a dead
  // stack entry.
  auto detach = [&] { FSignReqs.remove(&entry); };
  try {
    after_queued();
  } catch (...) {
    std::lock_guard<std::mutex> lock(lock_);
    detach();
    throw;
  }
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    if (entry.FResult) {
      detach();
      return std::move(entry.FResult);
    }
    // Released while the callback runs, so an answer may arrive meanwhile; the test below lets
    // that answer win over giving up.
    lock.unlock();
    bool gone = abandoned();
    lock.lock();
    if (gone && !entry.FResult) {
      detach();
      return std::nullopt;
    }
    answered_.wait_for(lock, std::chrono::milliseconds(kPollMs),
                       [&] { return entry.FResult.has_value(); });
  }
}

TSignReq* SignRequestQueue::OldestUnanswered() {
  auto it = std::find_if(FSignReqs.begin(), FSignReqs.end(),
                         [](const TSignReq* r) { return !r->FResult; });
  return it == FSignReqs.end() ? nullptr : *it;
}

bool SignRequestQueue::CheckOldest(std::string& request) {
  std::lock_guard<std::mutex> lock(lock_);
  TSignReq* oldest = OldestUnanswered();
  if (oldest == nullptr) return false;
  request.assign(oldest->FRequest);
  return true;
}

void SignRequestQueue::AnswerOldest(std::string_view cert) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    TSignReq* oldest = OldestUnanswered();
    if (oldest == nullptr) return;
    std::string copy(cert);
    oldest->FResult = std::move(copy);
  }
  // All waiters share one condition, so waking just one could pick a thread whose request is still
  // unanswered.
  answered_.notify_all();
}

std::size_t SignRequestQueue::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return FSignReqs.size();
}

}  // namespace vellmark
