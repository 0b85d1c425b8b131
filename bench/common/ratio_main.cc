// The main of every benchmark program: runs the rows registered through
// ratio.h in interleaved, calibrated samples and prints, per row, each
// side's median time per operation and the median ratio with its min-max
// range over the pairs.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/common/command_line.h"
#include "bench/common/ratio.h"

namespace vellmark::bench {
namespace {

enum class TKind { kPair, kSingle, kReport };

struct TRow {
  std::string Name;
  TKind Kind;
  TSetup Ours, Reference;
  std::function<std::string()> Run;
  TRowOptions Options;
};

// A function-local static is built at its first use. Rows are added by static initializers in
// other source files, whose order relative to a global here is not defined, so a plain global
// vector might not exist yet at the first registration.
std::vector<TRow>& Rows() {
  static std::vector<TRow> rows;
  return rows;
}

// The outcome of the row being run. Fail writes it, the runners test it after calls that may fail,
// and main clears it before each row.
struct TFailure {
  bool Failed = false;
  std::string Message;
};
TFailure& CurrentFailure() {
  static TFailure failure;
  return failure;
}

bool& SmokeFlag() noexcept {
  static bool smoke = false;
  return smoke;
}

struct TSettings {
  int Pairs = 9;
  double SampleSeconds = 0.15;
  // Negative leaves the thread unpinned, so core 0 can still be asked for.
  int Pin = -1;
  bool Smoke = false;
  bool List = false;
  std::string Filter;
};

// Passed to printf as the format, with the program name for its one %s; a literal percent sign
// added to the text has to be doubled.
const char kUsage[] =
    "usage: %s [options]\n"
    "Runs each row's two sides in interleaved samples (ours, reference, reference,\n"
    "ours, ...) timed on the thread's CPU clock, and prints the median time per\n"
    "operation of each side and the median ratio reference/ours (above 1.0: ours\n"
    "is faster) with its min-max range over the pairs.\n"
    "  --filter=REGEX   only the rows whose name matches (also --benchmark_filter)\n"
    "  --pairs=N        sample pairs per row (default 9; at least 7 for figures)\n"
    "  --sample=SECONDS length of one sample (default 0.15)\n"
    "  --pin=CPU        run on that one core (programs it starts inherit it)\n"
    "  --smoke          run every row a few times without timing (a quick check\n"
    "                   that each benchmark works); exit 1 if any fails\n"
    "  --list           print the row names\n"
    "  --help           this text\n";

// Parses the command line; returns false (after printing why) to stop.
bool Parse(int argc, char** argv, TSettings& s, int& status) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    std::string v;
    if (std::strcmp(a, "--help") == 0) {
      std::printf(kUsage, argv[0]);
      status = 0;
      return false;
    }
    if (std::strcmp(a, "--smoke") == 0) {
      s.Smoke = true;
    } else if (std::strcmp(a, "--list") == 0) {
      s.List = true;
    } else if (FlagValue(a, "--filter", v) || FlagValue(a, "--benchmark_filter", v)) {
      s.Filter = v;
    } else if (FlagValue(a, "--pairs", v)) {
      s.Pairs = std::atoi(v.c_str());
    } else if (FlagValue(a, "--sample", v)) {
      s.SampleSeconds = std::atof(v.c_str());
    } else if (FlagValue(a, "--pin", v)) {
      s.Pin = std::atoi(v.c_str());
    } else {
      std::fprintf(stderr, "%s: unknown option %s (try --help)\n", argv[0], a);
      status = 2;
      return false;
    }
  }
  // atoi and atof give 0 for text that is not a number, so --pairs=abc is refused here as well. At
  // least one pair is also what lets Median and minmax_element count on a non-empty vector.
  if (s.Pairs < 1 || s.SampleSeconds <= 0) {
    std::fprintf(stderr, "%s: --pairs must be at least 1 and --sample positive\n", argv[0]);
    status = 2;
    return false;
  }
  return true;
}

double Now(TClock clock) {
  if (clock == TClock::Wall) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  timespec ts{};
  // Counts only the calling thread: time spent blocked, or work done by other threads and
  // processes, is missing. Rows that depend on those need TClock::Wall.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double Time(const TBody& body, std::uint64_t n, TClock clock) {
  const double start = Now(clock);
  body(n);
  return Now(clock) - start;
}

// The iteration count of one sample of about `seconds`. The growing runs
// also warm caches and lazy set-ups up.
std::uint64_t Calibrate(const TBody& body, TClock clock, double seconds) {
  // Grows n until a run lasts a tenth of the sample, then scales it up. For 0.15 s and an
  // operation of 1 us: n = 1, 101, 10101 (10.1 ms, still under 15 ms), then about 30000 (30 ms),
  // which gives 1 us per operation and a result of about 150000.
  std::uint64_t n = 1;
  for (;;) {
    const double t = Time(body, n, clock);
    // A failed body may have returned early, so its time means nothing. The callers test the
    // failure before they use any sample, so the 1 never reaches a figure.
    if (CurrentFailure().Failed) return 1;
    // The cap on n ends the loop for a body too cheap for the clock to register.
    if (t >= seconds / 10 || n >= (std::uint64_t{1} << 40)) {
      const double per = t / static_cast<double>(n);
      const double want = per > 0 ? seconds / per : 1;
      return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(want));
    }
    // Aims at a fifth of the sample, twice what the stop test needs, so the next run normally
    // passes. The factor stays between 2 and 100, since a very short first run is a poor basis for
    // a large jump.
    const double grow = t > 0 ? std::min(100.0, std::max(2.0, seconds / 5 / t)) : 100.0;
    n = static_cast<std::uint64_t>(static_cast<double>(n) * grow) + 1;
  }
}

// Takes a copy, so sorting leaves the caller's samples in pair order. The vector must not be
// empty. An even count averages the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Picks the unit by size and appends throughput when the row gave its bytes: 1024 bytes in 500 ns
// prints "500.0 ns 2.05 GB/s".
std::string TimeText(double seconds, double bytes) {
  char buf[64];
  if (seconds < 1e-6)
    std::snprintf(buf, sizeof buf, "%.1f ns", seconds * 1e9);
  else if (seconds < 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f us", seconds * 1e6);
  else if (seconds < 1)
    std::snprintf(buf, sizeof buf, "%.2f ms", seconds * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f s", seconds);
  std::string text = buf;
  if (bytes > 0 && seconds > 0) {
    const double rate = bytes / seconds;
    if (rate >= 1e9)
      std::snprintf(buf, sizeof buf, " %.2f GB/s", rate / 1e9);
    else
      std::snprintf(buf, sizeof buf, " %.0f MB/s", rate / 1e6);
    text += buf;
  }
  return text;
}

// Runs the setup and returns its body, or null when it failed.
TBody Prepare(const TSetup& setup) {
  // An empty body would throw when called, so it is recorded as a failure here. A set-up that
  // called Fail yields an empty body even if it returned one, which leaves callers a single test.
  TBody body = setup();
  if (!body && !CurrentFailure().Failed) Fail("the set-up returned no body");
  return CurrentFailure().Failed ? TBody() : body;
}

void PrintFailure(const TRow& row) {
  std::printf("%-44s FAILED: %s\n", row.Name.c_str(), CurrentFailure().Message.c_str());
}

bool RunPair(const TRow& row, const TSettings& s) {
  const TClock clock = row.Options.Clock;
  TBody ours = Prepare(row.Ours);
  // The reference is not set up once our side has failed. Otherwise both sides are ready before
  // either is calibrated.
  TBody theirs = ours ? Prepare(row.Reference) : TBody();
  if (!ours || !theirs) return false;
  if (s.Smoke) {
    ours(2);
    theirs(2);
    return !CurrentFailure().Failed;
  }
  // Each side gets its own count, so a slow and a fast operation both fill about one sample; times
  // are divided by the count before they are compared.
  const std::uint64_t na = Calibrate(ours, clock, s.SampleSeconds);
  const std::uint64_t nb = Calibrate(theirs, clock, s.SampleSeconds);
  std::vector<double> ta, tb, ratios;
  for (int p = 0; p < s.Pairs && !CurrentFailure().Failed; ++p) {
    double a, b;
    // Swapping the order in every other pair keeps a steady drift from always favouring the side
    // that runs first.
    if (p % 2 == 0) {
      a = Time(ours, na, clock) / static_cast<double>(na);
      b = Time(theirs, nb, clock) / static_cast<double>(nb);
    } else {
      b = Time(theirs, nb, clock) / static_cast<double>(nb);
      a = Time(ours, na, clock) / static_cast<double>(na);
    }
    ta.push_back(a);
    tb.push_back(b);
    // The printed ratio is the median of these, not the ratio of the two medians. With ours 1, 2,
    // 4 and reference 2, 2, 12 the ratios are 2, 1, 3 and the median is 2, while the medians alone
    // (2 and 2) would give 1.
    ratios.push_back(a > 0 ? b / a : 0);
  }
  if (CurrentFailure().Failed) return false;
  const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("%-44s %-24s %-24s %6.2fx (%.2f-%.2f)\n", row.Name.c_str(),
              TimeText(Median(ta), row.Options.BytesPerOp).c_str(),
              TimeText(Median(tb), row.Options.BytesPerOp).c_str(), Median(ratios), *lo, *hi);
  return true;
}

bool RunSingle(const TRow& row, const TSettings& s) {
  TBody ours = Prepare(row.Ours);
  if (!ours) return false;
  if (s.Smoke) {
    ours(2);
    return !CurrentFailure().Failed;
  }
  const TClock clock = row.Options.Clock;
  const std::uint64_t n = Calibrate(ours, clock, s.SampleSeconds);
  std::vector<double> t;
  for (int p = 0; p < s.Pairs && !CurrentFailure().Failed; ++p)
    t.push_back(Time(ours, n, clock) / static_cast<double>(n));
  if (CurrentFailure().Failed) return false;
  std::printf("%-44s %-24s\n", row.Name.c_str(),
              TimeText(Median(t), row.Options.BytesPerOp).c_str());
  return true;
}

bool RunReport(const TRow& row, const TSettings& s) {
  // Runs in full even under --smoke, where only the text is dropped; a report that should do less
  // work then has to ask Smoke() itself.
  const std::string text = row.Run();
  if (CurrentFailure().Failed) return false;
  if (s.Smoke) return true;
  std::printf("%-44s %s\n", row.Name.c_str(), text.c_str());
  return true;
}

void Pin(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // Process id 0 means the calling thread. A refusal only prints a warning, and the rows still
  // run.
  if (sched_setaffinity(0, sizeof set, &set) != 0)
    std::fprintf(stderr, "could not pin to CPU %d; running unpinned\n", cpu);
}

void Header(const TSettings& s) {
  double load[1] = {0};
  const bool haveLoad = getloadavg(load, 1) == 1;
  std::printf("%d pairs of %.2f s samples", s.Pairs, s.SampleSeconds);
  if (s.Pin >= 0) std::printf(", pinned to CPU %d", s.Pin);
  if (haveLoad) std::printf(", load average %.1f", load[0]);
  std::printf("\n%-44s %-24s %-24s %s\n", "operation", "ours", "reference",
              "ratio ref/ours (min-max)");
}

}  // namespace

void Pair(const std::string& Name, TSetup Ours, TSetup Reference, TRowOptions Options) {
  Rows().push_back({Name, TKind::kPair, std::move(Ours), std::move(Reference), {}, Options});
}

void Single(const std::string& Name, TSetup Ours, TRowOptions Options) {
  Rows().push_back({Name, TKind::kSingle, std::move(Ours), {}, {}, Options});
}

void Report(const std::string& Name, std::function<std::string()> Run) {
  Rows().push_back({Name, TKind::kReport, {}, {}, std::move(Run), {}});
}

bool Smoke() noexcept { return SmokeFlag(); }

void Fail(const std::string& Message) {
  TFailure& f = CurrentFailure();
  // Keeps the first message, as later failures often follow from it. Fail does not stop the body,
  // which has to return by itself.
  if (!f.Failed) f.Message = Message;
  f.Failed = true;
}

}  // namespace vellmark::bench

int main(int argc, char** argv) {
  using namespace vellmark::bench;
  TSettings s;
  int status = 0;
  if (!Parse(argc, argv, s, status)) return status;
  // Has to be set before any row runs, because set-ups read it through Smoke() to choose their
  // sizes.
  SmokeFlag() = s.Smoke;
  std::regex filter;
  if (!FilterRegex(s.Filter, argv[0], filter)) return 2;
  if (s.Pin >= 0) Pin(s.Pin);
  if (!s.List && !s.Smoke) Header(s);
  int failed = 0;
  for (const TRow& row : Rows()) {
    // The pattern may match anywhere in the name: p256 selects both ecdsa-p256-sign and
    // ecdsa-p256-verify.
    if (!std::regex_search(row.Name, filter)) continue;
    if (s.List) {
      std::printf("%s\n", row.Name.c_str());
      continue;
    }
    CurrentFailure() = {};
    bool ok = false;
    // An exception fails its own row only, and the remaining rows still run.
    try {
      switch (row.Kind) {
        case TKind::kPair: ok = RunPair(row, s); break;
        case TKind::kSingle: ok = RunSingle(row, s); break;
        case TKind::kReport: ok = RunReport(row, s); break;
      }
    } catch (const std::exception& e) {
      Fail(std::string("exception: ") + e.what());
    }
    if (!ok && !CurrentFailure().Failed) Fail("no result");
    if (CurrentFailure().Failed) {
      PrintFailure(row);
      ++failed;
    } else if (s.Smoke) {
      std::printf("%-44s ok\n", row.Name.c_str());
    }
    // Shows each finished row at once when output goes to a pipe or file, and keeps it if a later
    // row crashes.
    std::fflush(stdout);
  }
  return failed == 0 ? 0 : 1;
}
