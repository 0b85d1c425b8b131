// Side-by-side benchmarks. A row times one operation of ours and the same
// operation of a reference (OpenSSL, or a baseline such as a bare socket)
// in interleaved, calibrated samples: ours, theirs, theirs, ours, ... (AB,
// BA, AB, ...), each sample about 0.15 s on the thread's CPU clock, so the
// machine's drift lands on both sides alike. Every pair gives one ratio,
// reference time / our time (above 1.0: ours is faster); the row prints
// the median ratio with its min-max range over the pairs.
//
//   const bool kRegistered = [] {
//     vellmark::bench::Pair("sha256/1024",
//         [] { return Ours(1024); },        // setup, run once
//         [] { return OpenSsl(1024); });    // returns the timed body
//     return true;
//   }();
//
// A setup returns the body: a function that runs the operation a given
// number of times. Setups run once, before the first sample of their row,
// and are not timed; a body that finds a wrong result calls Fail(). The
// shared main (ratio_main.cc) parses the command line (--help lists the
// flags, among them --pin to run on one core) and runs the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vellmark::bench {

// Runs the operation Iterations times.
using TBody = std::function<void(std::uint64_t Iterations)>;
// Prepares the operation (keys, buffers, connections) and returns its body.
using TSetup = std::function<TBody()>;

enum class TClock {
  ThreadCpu,  // CPU time of the benchmark thread (the default)
  Wall,       // elapsed time: work that waits on another process
};

struct TRowOptions {
  TClock Clock = TClock::ThreadCpu;
  // Bytes one operation processes; > 0 adds throughput in decimal GB/s.
  double BytesPerOp = 0;
  // Column labels of the two sides.
  std::string Ours = "halvex";
  std::string Reference = "openssl";
};

// A row comparing ours with a reference.
void Pair(const std::string& Name, TSetup Ours, TSetup Reference, TRowOptions Options = {});
// A row of ours alone: its time per operation, without a ratio.
void Single(const std::string& Name, TSetup Ours, TRowOptions Options = {});
// A row that measures itself (memory per item, calls per second of many
// processes): Run returns the text printed after the name.
void Report(const std::string& Name, std::function<std::string()> Run);

// Marks the running row as failed (a wrong result): the row prints the
// message instead of figures and the program exits with status 1.
void Fail(const std::string& Message);

// True in a --smoke run, where setups should stay small (a row about a
// million items can try a thousand).
bool Smoke() noexcept;

// Keeps the compiler from dropping a computation whose result is unused:
// the value's memory counts as read.
template <class T>
inline void Keep(const T& Value) noexcept {
  asm volatile("" : : "r"(&Value) : "memory");
}
// Makes every store so far count as observed.
inline void Clobber() noexcept { asm volatile("" : : : "memory"); }

}  // namespace vellmark::bench
