// halvex base64 encode|decode [FILE]
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/util/base64.h"
#include "tools/halvex/command.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {
namespace {

// Converts one input to or from Base64 on standard output, a chunk at a time. Run checks the
// arguments, opens both streams and hands them to Encode or Decode, which both take a read shorter
// than the chunk as the end of input. They keep their groups whole in different ways: Encode
// relies on a chunk size that ends on a line, while Decode carries an unfinished group over to the
// next read.
constexpr std::size_t kLineLength = 64;

const char kHelp[] =
    "usage: halvex base64 encode [FILE]\n"
    "       halvex base64 decode [FILE]\n\n"
    "Encodes bytes as Base64 text (RFC 4648 alphabet, \"=\" padding) or decodes\n"
    "Base64 text back to bytes. Reads FILE, or standard input when FILE is\n"
    "absent or \"-\"; writes to standard output. Both directions stream: a\n"
    "file of any size takes the same small amount of memory.\n\n"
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

// Input is read in chunks that are a whole number of output lines (48
// octets make one 64-character line), so the lines break as they would
// over the whole input.
constexpr std::size_t kEncodeChunk = 48 * 1024;
// Any size works here, because Decode carries letters across chunk borders.
constexpr std::size_t kDecodeChunk = 64 * 1024;

// A full chunk of 49152 bytes gives 65536 characters, exactly 1024 lines without padding, so
// padding can appear only in the last, short chunk.
void Encode(TInputFile& in, TOutputFile& out) {
  std::string chunk(kEncodeChunk, '\0');
  for (;;) {
    const std::size_t n = in.Read(chunk.data(), chunk.size());
    if (n == 0) break;
    const std::string text = Base64Encode(std::string_view(chunk).substr(0, n));
    std::string lines;
    // Room for the text and one newline per line, counting a partial last line: 100 bytes give 136
    // characters, so 136 + 2 + 1 = 139 for lines of 64, 64 and 8.
    lines.reserve(text.size() + text.size() / kLineLength + 1);
    for (std::size_t i = 0; i < text.size(); i += kLineLength) {
      lines.append(text, i, kLineLength);
      lines += '\n';
    }
    out.Write(lines);
    if (n < chunk.size()) break;
  }
}

bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Whole groups of four letters are decoded as they arrive; what follows
// the last whole group waits for the next chunk (or ends the input).
void Decode(TInputFile& in, TOutputFile& out) {
  std::string text, chunk(kDecodeChunk, '\0');
  for (;;) {
    const std::size_t n = in.Read(chunk.data(), chunk.size());
    text.append(chunk, 0, n);
    if (n < chunk.size()) break;
    std::size_t letters = 0, cut = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The count may restart at zero for each chunk because text begins on a group border. In "YW
      // Jj ZA" the fourth letter is at index 4, so cut is 5 and " ZA" waits.
      if (IsLetter(static_cast<unsigned char>(text[i])) && ++letters % 4 == 0) cut = i + 1;
    }
    out.Write(Base64Decode(std::string_view(text).substr(0, cut)));
    text.erase(0, cut);
  }
  // The only place where an incomplete group is decoded, since no more letters can follow.
  out.Write(Base64Decode(text));
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing encode or decode");
  if (args.size() > 2) throw UsageError("too many arguments");
  const std::string& mode = args[0];
  if (mode != "encode" && mode != "decode") throw UsageError("unknown mode '" + mode + "'");
  TInputFile in(args.size() == 2 ? args[1] : "-");
  TOutputFile out("-");
  if (mode == "encode") {
    Encode(in, out);
  } else {
    Decode(in, out);
  }
  out.Close();
  return kExitOk;
}

}  // namespace

HALVEX_COMMAND(Command{"base64", "Base64 encode or decode a file or standard input", kHelp, Run});

}  // namespace halvex::cli
