// Running a program as a filter: input and output larger than a pipe holds
// in both directions at once, a program that stops reading early, exit
// statuses and signals, programs that cannot be run, the output bound and
// cancellation.
#include "platform/program_run.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vellmark::platform {
namespace {

ProgramRun Sh(const std::string& script, const std::string& input = "",
              const ProgramRunOptions& options = {}) {
  return RunProgram({"/bin/sh", "-c", script}, input, options);
}

TEST(RunProgram, FiltersMoreThanAPipeHoldsBothWays) {
  std::string input(3 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 131 + 7);
  // cat answers while it reads: input and output must flow together.
  const ProgramRun cat = RunProgram({"cat"}, input);
  EXPECT_TRUE(cat.Succeeded()) << cat.Describe();
  EXPECT_EQ(cat.output, input);
  // A program that writes a lot before it reads anything.
  const ProgramRun early = Sh("head -c 2000000 /dev/zero; wc -c", input);
  ASSERT_TRUE(early.Succeeded()) << early.Describe();
  EXPECT_EQ(early.output.size(), 2000000u + std::to_string(input.size()).size() + 1);
  // One that never reads its input: no error of ours, its status counts.
  const ProgramRun deaf = Sh("echo done", input);
  EXPECT_TRUE(deaf.Succeeded()) << deaf.Describe();
  EXPECT_EQ(deaf.output, "done\n");
}

TEST(RunProgram, ReportsHowTheProgramEnded) {
  const struct {
    std::vector<std::string> argv;
    bool started;
    int exit_code, signal;
    const char* described;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 3"}, true, 3, 0, "exit status 3"},
      {{"/bin/sh", "-c", "kill -9 $$"}, true, -1, 9, "ended by signal 9"},
      {{"/bin/sh", "-c", "true"}, true, 0, 0, "exit status 0"},
      {{"/nonexistent/program"}, false, -1, 0, "could not be run: /nonexistent/program: No such"},
      {{"no-such-program-on-the-path"}, false, -1, 0, "could not be run"},
      {{std::string("sh\0x", 4)}, false, -1, 0, "could not be run: an argument holds a NUL"},
      {{}, false, -1, 0, "could not be run: no program given"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunProgram(c.argv, "input");
    SCOPED_TRACE(run.Describe());
    EXPECT_EQ(run.started, c.started);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.signal, c.signal);
    EXPECT_EQ(run.Describe().rfind(c.described, 0), 0u);
    EXPECT_EQ(run.Succeeded(), c.exit_code == 0);
  }
}

TEST(RunProgram, StopsAtTheOutputBoundAndWhenCancelled) {
  ProgramRunOptions bounded;
  bounded.max_output = 100000;
  const ProgramRun flood = Sh("exec cat /dev/zero", "", bounded);
  EXPECT_TRUE(flood.output_too_large);
  EXPECT_FALSE(flood.Succeeded());
  EXPECT_LE(flood.output.size(), bounded.max_output);
  // A program that ignores SIGTERM is killed after its grace time.
  std::atomic<int> asked{0};
  ProgramRunOptions cancel;
  cancel.cancel = [&] { return ++asked > 3; };
  const ProgramRun stopped = Sh("trap '' TERM; while :; do sleep 1; done", "", cancel);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(stopped.signal, 9);
  EXPECT_EQ(stopped.Describe(), "was stopped");
}

}  // namespace
}  // namespace vellmark::platform
