// The global Yarrow generator's part of the server's module start-up and
// shutdown.
//
// Creation makes the global generator, routes the completions of its
// background reseeds to the main thread's event loop, and forces the first
// reseed (reseed time 1000 ms; every slow reseed also takes 32 bytes from
// the operating system's random source). It then runs that reseed's
// completion on the calling (main) thread before returning, so the
// generator can serve seeds by the time the pipe server listens (it waits
// at most first_reseed_wait_ms; after that the completion simply comes
// through the loop). Destruction releases the generator, stopping any
// reseed in progress, and only then stops routing completions.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/main_loop.h"

namespace vellmark {

class GeneratorModule {
 public:
  explicit GeneratorModule(platform::MainLoop& loop, std::uint32_t first_reseed_wait_ms = 30000);
  GeneratorModule(const GeneratorModule&) = delete;
  GeneratorModule& operator=(const GeneratorModule&) = delete;
  ~GeneratorModule();

  class CompletionRouter;

 private:
  std::shared_ptr<CompletionRouter> router_;
};

}  // namespace vellmark
