// Benchmark main shared by every bench program: runs the registered
// benchmarks as usual, then pairs each "OP/halvex/ARGS" result with its
// "OP/openssl/ARGS" twin and prints our throughput as a ratio of OpenSSL's
// (above 1.0 means we are faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Split {
  std::string key;   // OP/ARGS
  std::string impl;  // "halvex" or "openssl"
};

bool SplitName(const std::string& name, Split& out) {
  for (const char* impl : {"halvex", "openssl"}) {
    std::string tag = std::string("/") + impl;
    auto pos = name.find(tag);
    if (pos == std::string::npos) continue;
    auto end = pos + tag.size();
    if (end != name.size() && name[end] != '/') continue;
    out.key = name.substr(0, pos) + name.substr(end);
    out.impl = impl;
    return true;
  }
  return false;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Split s;
      if (!SplitName(run.benchmark_name(), s)) continue;
      if (!seen_.count(s.key)) order_.push_back(s.key);
      seen_[s.key][s.impl] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const std::string& key : order_) {
      auto& m = seen_[key];
      if (!m.count("halvex") || !m.count("openssl") || m["halvex"] <= 0) continue;
      if (!header) {
        std::printf("\n%-48s %12s\n", "operation (halvex vs openssl)", "ratio");
        header = true;
      }
      std::printf("%-48s %11.2fx\n", key.c_str(), m["openssl"] / m["halvex"]);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::map<std::string, double>> seen_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
