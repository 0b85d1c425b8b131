/*
 * Brings up the global generator and carries its completions to the main thread. A router shared
 * by the module and the poster queues them at first, and the constructor runs them itself while it
 * waits for the first reseed; after HandOver they go straight to the event loop.
 */
#include "server/generator_module.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "toolkit/random/global_yarrow.h"
#include "toolkit/random/reseed_thread_support.h"

namespace vellmark {

namespace {
constexpr std::uint32_t kFirstReseedTime = 1000;
}  // namespace

// Holds completions until the event loop takes over, then posts them to it.
class GeneratorModule::CompletionRouter {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loop_ != nullptr) {
      loop_->Post(std::move(task));
      return;
    }
    held_.push_back(std::move(task));
    posted_.notify_all();
  }

  // On the main thread: runs held completions until done() holds or the
  // time is up.
  template <class Done>
  void RunHeldUntil(Done done, std::uint32_t wait_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_until(lock, until, [this] { return !held_.empty(); })) return;
        task = std::move(held_.front());
        held_.pop_front();
      }
      // Run with the mutex released, because a task that posts another completion would need it in
      // Post.
      task();
    }
  }

  void HandOver(platform::MainLoop& loop) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Switching to the loop and emptying the queue happen under one lock, so a new completion
    // cannot overtake the held ones.
    loop_ = &loop;
    for (auto& task : held_) loop.Post(std::move(task));
    held_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> held_;
  platform::MainLoop* loop_ = nullptr;
};

GeneratorModule::GeneratorModule(platform::MainLoop& loop, std::uint32_t first_reseed_wait_ms)
    : router_(std::make_shared<CompletionRouter>()) {
  // The poster keeps its own reference to the router, and it is set before the reseed whose
  // completion it must catch.
  halvex::SetMainThreadPoster(
      [router = router_](std::function<void()> task) { router->Post(std::move(task)); });
  try {
    halvex::CreateGlobalYarrow();
    halvex::GlobalYarrow()->Entropy().ForceReseed(nullptr, 0, kFirstReseedTime);
    router_->RunHeldUntil([] { return halvex::GlobalYarrow()->Generator().Reseeded(); },
                          first_reseed_wait_ms);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the same teardown is done here
    // in the same order.
    halvex::FreeGlobalYarrow();
    halvex::SetMainThreadPoster(nullptr);
    throw;
  }
  router_->HandOver(loop);
}

GeneratorModule::~GeneratorModule() {
  halvex::FreeGlobalYarrow();
  halvex::SetMainThreadPoster(nullptr);
}

}  // namespace vellmark
