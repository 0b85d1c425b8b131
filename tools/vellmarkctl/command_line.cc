/*
 * Turns a command's arguments into options and moves bytes between files, the standard streams and
 * the library. Parse sorts the words into an Options, from which the other helpers answer their
 * questions: LogInFrom takes the store and folder for a login, and PemWanted the output form. Bad
 * arguments raise UsageError, while file trouble raises a plain runtime_error.
 */
#include "tools/vellmarkctl/command_line.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace vellmark::ctl {

std::string Options::Need(const std::string& name) const {
  auto it = named.find(name);
  if (it == named.end()) throw UsageError("missing --" + name);
  return it->second;
}

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  auto it = named.find(name);
  return it == named.end() ? fallback : it->second;
}

Options Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
              const std::vector<std::string>& allowed_switches) {
  auto contains = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The test at position 0 is a prefix test, so single-dash words count as positional too.
    if (a.rfind("--", 0) != 0 || a == "-") {
      o.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    if (contains(allowed_switches, name)) {
      o.switches.insert(name);
      continue;
    }
    if (!contains(allowed, name)) throw UsageError("unknown option " + a);
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    // The next word is the value whatever it looks like: "--out --pem" stores "--pem" under "out".
    // A repeated option keeps its last value.
    o.named[name] = args[++i];
  }
  return o;
}

std::string ReadInput(const std::string& path) {
  if (path == "-") {
    std::ostringstream out;
    out << std::cin.rdbuf();
    return out.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open file");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path.empty() || path == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error(path + ": cannot write file");
}

std::int32_t Length(const std::string& bytes) {
  // 0x7FFFFFFF is the largest 32-bit signed value, so the cast below cannot turn negative.
  if (bytes.size() > 0x7FFFFFFF) throw std::runtime_error("input too large");
  return static_cast<std::int32_t>(bytes.size());
}

bool LogInFrom(Session& s, const Options& o) {
  std::string folder = o.Need("folder");
  // Need checks only that the option was given, so an empty value is caught here.
  if (folder.empty()) throw UsageError("--folder needs a folder");
  return s.LogIn(o.Need("store"), AbsoluteFolder(folder));
}

bool PemWanted(const Options& o, const std::string& out_path) {
  if (o.Switch("der") && o.Switch("pem")) throw UsageError("give --der or --pem, not both");
  if (o.Switch("der")) return false;
  if (o.Switch("pem")) return true;
  return out_path.empty() || out_path == "-";
}

}  // namespace vellmark::ctl
