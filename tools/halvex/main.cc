// halvex: command-line access to the toolkit.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "build_version.h"
#include "toolkit/util/os_file.h"
#include "tools/halvex/command.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {

// The registry is a function-local static, built on the first call, so a static initialiser in
// another source file can register a command before main whatever order the files are initialised
// in.
CommandRegistry& CommandRegistry::Instance() {
  static CommandRegistry registry;
  return registry;
}

// Sorting after each insertion keeps the list in name order however registrations arrive, which
// gives the help overview its order. Insertion and sorting move elements, so a pointer from Find
// must not be kept across a later Add.
void CommandRegistry::Add(Command command) {
  commands_.push_back(std::move(command));
  std::sort(commands_.begin(), commands_.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
}

const Command* CommandRegistry::Find(const std::string& name) const {
  for (const Command& c : commands_) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Command* CommandRegistry::Find(const std::string& name) {
  // std::as_const selects the const overload, which does the search; without it this function
  // would call itself forever. Casting the const away is sound because this object is itself not
  // const.
  return const_cast<Command*>(std::as_const(*this).Find(name));
}

bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::string ReadInput(const std::string& path) { return TInputFile(path).ReadAll(); }

std::string PlainLineBreaks(std::string message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    // A CR is dropped only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone or final CR
    // stays.
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    out += message[i];
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps both indexes within 0 to 15: byte 0xAF gives 10 and 15, hence "af". A
  // signed char of 0x80 or more would shift to a negative index.
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

namespace {

void PrintOverview(std::FILE* to) {
  std::fprintf(to,
               "usage: halvex COMMAND [ARGS...]\n"
               "       halvex COMMAND --help\n"
               "       halvex --version\n\n"
               "The Halvex security toolkit on the command line.\n\ncommands:\n");
  for (const Command& c : CommandRegistry::Instance().All()) {
    std::fprintf(to, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
  }
  std::fprintf(to, "\nexit status: 0 success, 1 verdict of failure, 2 usage or input error\n");
}

}  // namespace
}  // namespace halvex::cli

int main(int argc, char** argv) {
  using namespace halvex::cli;
  // Data goes through the standard streams byte for byte (no CR LF, no
  // end at ^Z on Windows).
  halvex::os::UseBinaryStandardStreams();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs("halvex: missing COMMAND; see halvex --help\n", stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintOverview(stdout);
    return kExitOk;
  }
  if (args[0] == "--version") {
    std::printf("halvex %s\n", VELLMARK_BUILD_VERSION);
    return kExitOk;
  }
  const Command* command = CommandRegistry::Instance().Find(args[0]);
  if (command == nullptr) {
    std::fprintf(stderr, "halvex: unknown command '%s'; see halvex --help\n", args[0].c_str());
    return kExitUsage;
  }
  args.erase(args.begin());
  // Help is answered before run is called, so it works even when required options are absent. The
  // flag counts at any position after the command name.
  if (WantsHelp(args)) {
    std::fputs(command->help.c_str(), stdout);
    return kExitOk;
  }
  try {
    int rc = command->run(args);
    // Output may still sit in the stdio buffer here, so a full disk may first show at this flush.
    // The throw lands in the std::exception handler below and replaces the command's own status,
    // so lost output is not reported as success.
    if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to standard output");
    return rc;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "halvex %s: %s; see halvex %s --help\n", command->name.c_str(),
                 PlainLineBreaks(e.what()).c_str(), command->name.c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvex %s: %s\n", command->name.c_str(),
                 PlainLineBreaks(e.what()).c_str());
    return kExitUsage;
  }
}
