// The halvex program: one subcommand per toolkit area. Each cmd_*.cc file
// registers its commands with a static HALVEX_COMMAND object, so adding a
// subcommand never edits a shared list.
//
// Exit codes: 0 success, 1 a verdict of failure (a digest or signature that
// does not match), 2 a usage or input error. Errors go to stderr.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvex::cli {

constexpr int kExitOk = 0;
constexpr int kExitVerdictFailed = 1;
constexpr int kExitUsage = 2;

// Thrown for bad command lines; main prints it on one line with a pointer
// to the command's --help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Command {
  std::string name;     // "hash"
  std::string summary;  // one line for the command list
  std::string help;     // full --help text, starting with the usage line
  // Receives the arguments after the command name; "--help" is handled
  // before it is called.
  std::function<int(const std::vector<std::string>& args)> run;
};

class CommandRegistry {
 public:
  static CommandRegistry& Instance();
  void Add(Command command);
  const Command* Find(const std::string& name) const;
  Command* Find(const std::string& name);
  const std::vector<Command>& All() const { return commands_; }

 private:
  std::vector<Command> commands_;
};

struct CommandRegistration {
  explicit CommandRegistration(Command command) {
    CommandRegistry::Instance().Add(std::move(command));
  }
};

// True when args holds "--help" or "-h".
bool WantsHelp(const std::vector<std::string>& args);

// Reads a whole file, or standard input for "-"; input errors are
// std::runtime_error with the path in the message (file_io.h).
std::string ReadInput(const std::string& path);

// An error text for one terminal line per line: the toolkit's CR LF line
// breaks become LF.
std::string PlainLineBreaks(std::string message);

// Lower-case hexadecimal of a byte string.
std::string ToHex(const std::string& bytes);

}  // namespace halvex::cli

#define HALVEX_CLI_CONCAT2(a, b) a##b
#define HALVEX_CLI_CONCAT(a, b) HALVEX_CLI_CONCAT2(a, b)
#define HALVEX_COMMAND(...)                                                    \
  static ::halvex::cli::CommandRegistration HALVEX_CLI_CONCAT(halvex_command_, \
                                                              __LINE__)(__VA_ARGS__)
