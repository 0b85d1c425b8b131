// The signing-request queue: oldest first, answers matched by order,
// waiters released by their own answer, abandoned waits dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "server/sign_request_queue.h"

namespace vellmark {
namespace {

// Returns once exactly n requests are queued. It has no time limit, so a request that never
// arrives hangs the test.
void WaitForCount(SignRequestQueue& q, std::size_t n) {
  while (q.Count() != n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(SignRequestQueue, AnswersGoToTheOldestWaiterFirst) {
  SignRequestQueue q;
  std::string request;
  EXPECT_FALSE(q.CheckOldest(request));
  q.AnswerOldest("nobody waits");  // no effect
  std::optional<std::string> a1, a2;
  // The third argument of Wait asks whether to give up; this one never does, so only an answer
  // ends the wait.
  auto never = [] { return false; };
  std::thread t1([&] {
    a1 = q.Wait(
        "req-1", [] {}, never);
  });
  // The second thread may start only when the first request is queued; otherwise either could be
  // the oldest.
  WaitForCount(q, 1);
  std::thread t2([&] {
    a2 = q.Wait(
        "req-2", [] {}, never);
  });
  WaitForCount(q, 2);
  ASSERT_TRUE(q.CheckOldest(request));
  EXPECT_EQ(request, "req-1");
  ASSERT_TRUE(q.CheckOldest(request));  // not taken by looking
  EXPECT_EQ(request, "req-1");
  q.AnswerOldest("cert-1");
  ASSERT_TRUE(q.CheckOldest(request));
  EXPECT_EQ(request, "req-2");
  q.AnswerOldest("");
  // The threads write a1 and a2, so both must be joined before the values are read.
  t1.join();
  t2.join();
  EXPECT_EQ(a1, "cert-1");
  EXPECT_EQ(a2, "");  // an empty answer releases the waiter
  EXPECT_EQ(q.Count(), 0u);
}

TEST(SignRequestQueue, AbandonedWaitDropsItsRequest) {
  SignRequestQueue q;
  std::atomic<bool> gone{false};
  // Starts with a value, so that finding none at the end proves Wait returned nothing.
  std::optional<std::string> answer = std::string("unset");
  std::atomic<int> started{0};
  std::thread t([&] {
    answer = q.Wait(
        "req", [&] { ++started; }, [&] { return gone.load(); });
  });
  WaitForCount(q, 1);
  gone = true;
  t.join();
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(started.load(), 1);
  std::string request;
  EXPECT_FALSE(q.CheckOldest(request));
}

TEST(SignRequestQueue, FailingStarterDequeuesAndRaises) {
  SignRequestQueue q;
  EXPECT_THROW(q.Wait(
                   "req", [] { throw std::runtime_error("no"); }, [] { return false; }),
               std::runtime_error);
  // A request left behind here would take the next answer meant for a real waiter.
  EXPECT_EQ(q.Count(), 0u);
}

}  // namespace
}  // namespace vellmark
