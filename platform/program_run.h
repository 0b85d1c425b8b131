// Running a program to its end as a filter: bytes to its standard input,
// its standard output collected, its standard error left on ours (so the
// user sees what it says), its exit status reported.
//
//   ProgramRun run = RunProgram({"/bin/sh", "-c", command}, request, options);
//   if (run.Succeeded() && !run.output.empty()) Use(run.output);
//
// The program is started with its arguments as a list (never through a
// shell unless the caller names one as the program), found through PATH
// when the name has no '/', with no descriptor of ours but the three
// standard ones, and no signal blocked or ignored. Input is written while
// output is read, so a program that answers before it has read everything
// does not stall. A program that stops reading its input early is no
// error: its exit status decides.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vellmark::platform {

struct ProgramRunOptions {
  // Output beyond this ends the run: the program is stopped and the
  // result says so (output_too_large).
  std::size_t max_output = std::size_t(64) << 20;
  // Asked about every 100 ms while the program runs; true stops it
  // (SIGTERM, then SIGKILL after 2 s) and the result says so (cancelled).
  std::function<bool()> cancel;
};

struct ProgramRun {
  bool started = false;  // false: the program could not be run (start_error says why)
  std::string start_error;
  int exit_code = -1;  // the exit status when it exited, else -1
  int signal = 0;      // the signal that ended it, else 0
  bool output_too_large = false;
  bool cancelled = false;
  std::string output;  // what it wrote to its standard output

  bool Succeeded() const { return started && exit_code == 0 && !output_too_large && !cancelled; }
  // "exit status 3", "ended by signal 9", "could not be run: ...", "wrote
  // more than N bytes", "was stopped"; "exit status 0" for a success.
  std::string Describe() const;
};

// argv[0] is the program. Raises nothing for a program that fails; a
// system failure before the start (no pipe) comes back as started = false.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& input,
                      const ProgramRunOptions& options = {});

}  // namespace vellmark::platform
