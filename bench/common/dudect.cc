// Timing-leak test driver: batches of randomly classed inputs, a cycle
// counter around each run, Welch's t over the two classes.
#include "bench/common/dudect.h"

#include "bench/common/command_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// Set only where the valgrind header is found; otherwise the marking functions do nothing and
// UnderValgrind is false.
#define VELLMARK_HAVE_MEMCHECK 1
#endif
#endif

namespace vellmark::dudect {
namespace {

using bench::FilterRegex;
using bench::FlagValue;

// The unit depends on the platform: time-stamp counter ticks on x86, nanoseconds elsewhere. The t
// statistic is a ratio, so it does not depend on the unit.
std::uint64_t Ticks() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  // Waits for earlier instructions to finish, so that work before the reading is not counted after
  // it.
  _mm_lfence();
  const std::uint64_t t = __rdtsc();
  // Keeps the code that follows from starting before the counter is read.
  _mm_lfence();
  return t;
#else
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
#endif
}

// Class is 0 for the fixed secret and 1 for the random one, and also serves as an array index.
struct TSample {
  int Class;
  double Ticks;
};

// Welch's t of the samples below Limit.
double WelchT(const std::vector<TSample>& samples, double limit) {
  // Count, running mean and sum of squared deviations per class, updated in one pass. Ticks 10 and
  // 14 give mean 10, then d = 4, mean 12 and m2 = 4 * 2 = 8, a variance of 8 / 1.
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  for (const TSample& s : samples) {
    // A sample equal to the limit stays in, so passing the largest sample as the limit crops
    // nothing.
    if (s.Ticks > limit) continue;
    const int c = s.Class;
    n[c] += 1;
    const double d = s.Ticks - mean[c];
    mean[c] += d / n[c];
    m2[c] += d * (s.Ticks - mean[c]);
  }
  // The variance divides by n - 1, so each class needs two samples; a crop that leaves fewer
  // counts as no evidence.
  if (n[0] < 2 || n[1] < 2) return 0;
  const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
  const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
  // Without any spread the quotient is undefined, and 0 is returned even if the means differ.
  return se > 0 ? (mean[0] - mean[1]) / se : 0;
}

struct TSettings {
  double Seconds = 4;
  double Threshold = 10;
  std::size_t MinRuns = 2000;
  bool Valgrind = false;
  bool List = false;
  std::string Filter;
};

const char kUsage[] =
    "usage: %s [options]\n"
    "Times each target on a fixed and on random secrets and applies Welch's t-test\n"
    "(dudect); |t| at or above the threshold means timing depends on the secret.\n"
    "  --seconds=S      timing per target (default 4)\n"
    "  --runs=N         at least N timed runs per target (default 2000)\n"
    "  --threshold=T    |t| that counts as a leak (default 10)\n"
    "  --filter=REGEX   only the targets whose name matches\n"
    "  --valgrind       run each target a few times with its secrets marked\n"
    "                   undefined, for valgrind --error-exitcode=1 (memcheck)\n"
    "  --list           print the target names\n"
    "  --help           this text\n";

// False means that the program should end with the value in status: 0 after --help, 2 after a bad
// option. Later options override earlier ones.
bool Parse(int argc, char** argv, TSettings& s, int& status) {
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(kUsage, argv[0]);
      status = 0;
      return false;
    }
    if (std::strcmp(argv[i], "--valgrind") == 0) {
      s.Valgrind = true;
    } else if (std::strcmp(argv[i], "--list") == 0) {
      s.List = true;
    } else if (FlagValue(argv[i], "--seconds", v)) {
      s.Seconds = std::atof(v.c_str());
    } else if (FlagValue(argv[i], "--runs", v)) {
      s.MinRuns = static_cast<std::size_t>(std::atoll(v.c_str()));
    } else if (FlagValue(argv[i], "--threshold", v)) {
      s.Threshold = std::atof(v.c_str());
    } else if (FlagValue(argv[i], "--filter", v)) {
      s.Filter = v;
    } else {
      std::fprintf(stderr, "%s: unknown option %s (try --help)\n", argv[0], argv[i]);
      status = 2;
      return false;
    }
  }
  // Zero seconds is allowed, since the minimum run count then decides how long to measure. A
  // threshold of zero is not, because every |t| would reach it.
  if (s.Seconds < 0 || s.Threshold <= 0) {
    std::fprintf(stderr, "%s: --seconds must not be negative, --threshold positive\n", argv[0]);
    status = 2;
    return false;
  }
  return true;
}

// Runs every slot of one batch of each class pattern: the memcheck pass.
void RunUnderMemcheck(TTarget& target) {
  const std::size_t slots = std::max<std::size_t>(2, target.Slots());
  std::vector<int> classes(slots);
  // Classes alternate 0, 1, 0, 1, so the four slots at most that are run below cover both classes.
  for (std::size_t i = 0; i < slots; ++i) classes[i] = static_cast<int>(i % 2);
  target.Draw(classes);
  for (std::size_t i = 0; i < std::min<std::size_t>(slots, 4); ++i) {
    target.Load(i);
    target.Run();
  }
}

}  // namespace

void MarkSecret(const void* Address, std::size_t Bytes) noexcept {
#ifdef VELLMARK_HAVE_MEMCHECK
  // A request that has an effect only under valgrind; memcheck then reports branches and addresses
  // that depend on these bytes.
  VALGRIND_MAKE_MEM_UNDEFINED(Address, Bytes);
#else
  (void)Address, (void)Bytes;
#endif
}

void MarkPublic(const void* Address, std::size_t Bytes) noexcept {
#ifdef VELLMARK_HAVE_MEMCHECK
  VALGRIND_MAKE_MEM_DEFINED(Address, Bytes);
#else
  (void)Address, (void)Bytes;
#endif
}

bool UnderValgrind() noexcept {
#ifdef VELLMARK_HAVE_MEMCHECK
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

TResult Measure(TTarget& Target, double Seconds, std::size_t MinRuns) {
  std::mt19937_64 rng(std::random_device{}());
  // Targets that offer fewer than two slots are still asked to draw and load two.
  const std::size_t slots = std::max<std::size_t>(2, Target.Slots());
  std::vector<int> classes(slots);
  std::vector<TSample> samples;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
  bool warm = false;
  // Runs until the time is up and enough samples are held, so a slow target can take longer than
  // Seconds.
  while (std::chrono::steady_clock::now() < end || samples.size() < MinRuns) {
    // A random class for each slot spreads drift, such as a clock frequency change, over both
    // classes instead of favouring one.
    for (int& c : classes) c = static_cast<int>(rng() & 1);
    Target.Draw(classes);
    for (std::size_t i = 0; i < slots; ++i) {
      // Preparing the input stays outside the two counter readings, so only Run is timed.
      Target.Load(i);
      const std::uint64_t t0 = Ticks();
      Target.Run();
      const std::uint64_t t1 = Ticks();
      // The first batch warms caches and predictors up and is dropped.
      if (warm) samples.push_back({classes[i], static_cast<double>(t1 - t0)});
    }
    warm = true;
  }
  TResult r;
  r.Runs = samples.size();
  std::vector<double> sorted;
  sorted.reserve(samples.size());
  for (const TSample& s : samples) sorted.push_back(s.Ticks);
  std::sort(sorted.begin(), sorted.end());
  double sum[2] = {0, 0}, count[2] = {0, 0};
  for (const TSample& s : samples) {
    sum[s.Class] += s.Ticks;
    count[s.Class] += 1;
  }
  r.Mean0 = count[0] > 0 ? sum[0] / count[0] : 0;
  r.Mean1 = count[1] > 0 ? sum[1] / count[1] : 0;
  // Uncropped, and cropped at the percentiles 1 - 0.5^(0.5 (i + 1)).
  r.MaxT = std::fabs(WelchT(samples, sorted.back()));
  // Slow outliers, such as interrupted runs, can hide a small difference, so t is also taken over
  // the faster samples alone and the largest |t| is kept.
  for (int i = 0; i < 20; ++i) {
    const double q = 1 - std::pow(0.5, 0.5 * (i + 1));
    // With 2000 samples, i = 0 gives q = 0.293 and index 585, i = 1 gives the median at index
    // 1000, and i = 19 gives q = 0.999 and index 1998.
    const std::size_t at = std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()));
    r.MaxT = std::max(r.MaxT, std::fabs(WelchT(samples, sorted[at])));
  }
  return r;
}

int Main(int argc, char** argv, std::initializer_list<TTarget*> Targets) {
  TSettings s;
  int status = 0;
  if (!Parse(argc, argv, s, status)) return status;
  std::regex filter;
  if (!FilterRegex(s.Filter, argv[0], filter)) return 2;
  int failed = 0;
  for (TTarget* t : Targets) {
    const std::string name = t->Name();
    // A search, not a full match: part of a name is enough to select a target.
    if (!std::regex_search(name, filter)) continue;
    if (s.List) {
      std::printf("%s\n", name.c_str());
      continue;
    }
    if (s.Valgrind) {
      if (t->Expect() == TExpect::kLeaks) continue;  // known to branch on its secret
      // Nothing is judged here; errors that memcheck finds reach the caller through valgrind's own
      // exit code.
      RunUnderMemcheck(*t);
      std::printf("%-40s ran under memcheck\n", name.c_str());
      std::fflush(stdout);
      continue;
    }
    const TResult r = Measure(*t, s.Seconds, s.MinRuns);
    const bool leaks = r.MaxT >= s.Threshold;
    // A target expected to leak passes only when the leak is seen. With threshold 10, a |t| of 12
    // fails an ordinary target and passes a control, while a |t| of 3 does the reverse.
    const bool ok = leaks == (t->Expect() == TExpect::kLeaks);
    std::printf("%-40s runs %7zu  max |t| %8.2f  mean ticks fixed %.0f random %.0f  %s\n",
                name.c_str(), r.Runs, r.MaxT, r.Mean0, r.Mean1,
                ok ? (leaks ? "leak seen (control)" : "ok")
                   : (leaks ? "LEAK: timing depends on the secret"
                            : "CONTROL NOT SEEN: the test cannot see a known leak"));
    std::fflush(stdout);
    if (!ok) ++failed;
  }
  // Exit status 1 means at least one target went against its expectation; command-line errors
  // return 2 above.
  return failed == 0 ? 0 : 1;
}

}  // namespace vellmark::dudect
