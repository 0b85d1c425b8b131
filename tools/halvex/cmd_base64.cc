// halvex base64 encode|decode [FILE]
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/util/base64.h"
#include "tools/halvex/command.h"

namespace halvex::cli {
namespace {

constexpr std::size_t kLineLength = 64;

const char kHelp[] =
    "usage: halvex base64 encode [FILE]\n"
    "       halvex base64 decode [FILE]\n\n"
    "Encodes bytes as Base64 text (RFC 4648 alphabet, \"=\" padding) or decodes\n"
    "Base64 text back to bytes. Reads FILE, or standard input when FILE is\n"
    "absent or \"-\"; writes to standard output.\n\n"
    "encode  breaks the text into lines of 64 characters, each ending in a\n"
    "        newline (empty input gives empty output).\n"
    "decode  skips every character outside the Base64 alphabet (line breaks,\n"
    "        blanks, \"=\"), so wrapped or padded text decodes as is. A final\n"
    "        group of two or three letters gives one or two bytes; a final\n"
    "        single letter holds no whole byte and is dropped.\n\n"
    "examples:\n"
    "  halvex base64 encode key.der > key.b64\n"
    "  printf abc | halvex base64 encode        # YWJj\n"
    "  halvex base64 decode key.b64 > key.der\n";

void WriteAll(const std::string& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw std::runtime_error("cannot write to standard output");
  }
}

std::string BreakLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / kLineLength + 1);
  for (std::size_t i = 0; i < text.size(); i += kLineLength) {
    out.append(text, i, kLineLength);
    out += '\n';
  }
  return out;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing encode or decode");
  if (args.size() > 2) throw UsageError("too many arguments");
  const std::string& mode = args[0];
  if (mode != "encode" && mode != "decode") throw UsageError("unknown mode '" + mode + "'");
  const std::string input = ReadInput(args.size() == 2 ? args[1] : "-");
  WriteAll(mode == "encode" ? BreakLines(Base64Encode(input)) : Base64Decode(input));
  return kExitOk;
}

}  // namespace

HALVEX_COMMAND(Command{"base64", "Base64 encode or decode a file or standard input", kHelp, Run});

}  // namespace halvex::cli
