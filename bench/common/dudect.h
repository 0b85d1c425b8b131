// Timing-leak tests in the style of dudect (Reparaz, Balasch and
// Verbauwhede, "Dude, is my code constant time?", 2017). Each target runs
// one operation on a secret many times, the secret drawn at random from
// one of two classes for each run: class 0 a fixed value, class 1 a fresh
// random value. Welch's t-test on the two timing populations (over all
// runs and over runs cropped at several upper percentiles, which drops
// the interrupts of a loaded machine) tells whether timing depends on the
// secret: |t| of 10 or more over thousands of runs means it does.
//
// A program lists its targets and hands them to Main:
//
//   class TRsaSign : public vellmark::dudect::TTarget { ... };
//   int main(int argc, char** argv) {
//     TRsaSign rsa;
//     return vellmark::dudect::Main(argc, argv, {&rsa});
//   }
//
// All secrets of a batch are drawn before any run is timed, and Load does
// the same work for both classes, so nothing but the secret's value
// differs between them. Targets call MarkSecret on what Load puts in
// place: under valgrind (--valgrind, run by "valgrind --error-exitcode=1")
// memcheck then reports every branch and every memory address that
// depends on a secret; MarkPublic declares a value computed from secrets
// public (a signature, say), so what follows may branch on it.
//
// A control target (Expect() == kLeaks) runs code known to leak; the
// program fails when the test cannot see it, so a machine too noisy to
// measure, or a harness that lost its power, does not pass silently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vellmark::dudect {

enum class TExpect { kConstantTime, kLeaks };

class TTarget {
 public:
  virtual ~TTarget() = default;
  virtual std::string Name() const = 0;
  virtual TExpect Expect() const { return TExpect::kConstantTime; }
  // Inputs drawn at once (the batch); at least 2.
  virtual std::size_t Slots() const { return 32; }
  // Draws the secret of every slot: Classes[slot] is 0 (the fixed secret)
  // or 1 (a random one). Not timed.
  virtual void Draw(const std::vector<int>& Classes) = 0;
  // Puts the slot's secret in place, the same work for either class, and
  // marks it with MarkSecret. Not timed.
  virtual void Load(std::size_t Slot) = 0;
  // The timed operation on the loaded secret.
  virtual void Run() = 0;
};

// Memcheck client requests (no-ops unless the program runs under valgrind
// and was built with valgrind's headers).
void MarkSecret(const void* Address, std::size_t Bytes) noexcept;
void MarkPublic(const void* Address, std::size_t Bytes) noexcept;
bool UnderValgrind() noexcept;

struct TResult {
  std::size_t Runs = 0;         // timed runs kept (both classes)
  double MaxT = 0;              // largest |t| over the crops
  double Mean0 = 0, Mean1 = 0;  // mean ticks of each class, uncropped
};

// Times the target for about Seconds (at least MinRuns runs) and returns
// the statistics.
TResult Measure(TTarget& Target, double Seconds, std::size_t MinRuns);

// The command line of a test program (--help lists it): times every
// target and prints its max |t|; exit status 0 when every constant-time
// target stays below the threshold and every control target reaches it,
// 1 otherwise, 2 for a usage error.
int Main(int argc, char** argv, std::initializer_list<TTarget*> Targets);

}  // namespace vellmark::dudect
