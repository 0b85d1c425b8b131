// What every vellmarkctl command shares: its exit codes, its options
// ("--name value" pairs, switches such as --pem, positional arguments),
// files in and out ("-" for the standard streams) and the --store/--folder
// login.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/vellmarkctl/session.h"

namespace vellmark::ctl {

constexpr int kOk = 0, kVerdict = 1, kUsage = 2;

// A usage error: main prints it with "(see vellmarkctl --help)", exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::map<std::string, std::string> named;
  std::set<std::string> switches;
  std::vector<std::string> positional;

  std::string Need(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback) const;
  bool Has(const std::string& name) const { return named.count(name) != 0; }
  bool Switch(const std::string& name) const { return switches.count(name) != 0; }
};

// Options with a value are allowed, switches take none; anything else
// starting with "--" is a UsageError.
Options Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
              const std::vector<std::string>& allowed_switches = {});

// Whole file ("-": standard input); raises "PATH: cannot open file".
std::string ReadInput(const std::string& path);
// To a file, or to standard output for "" and "-".
void WriteOutput(const std::string& path, const std::string& bytes);
// A byte count as the library's 32-bit length.
std::int32_t Length(const std::string& bytes);

// The --store/--folder login of a command.
bool LogInFrom(Session& s, const Options& o);

// Whether DER or PEM goes out: --der or --pem when given (not both), else
// PEM on standard output and DER into a file.
bool PemWanted(const Options& o, const std::string& out_path);

}  // namespace vellmark::ctl
