// halvex hash ALG [FILE...]: message digests of files or standard input,
// printed as "hexdigest  filename" lines.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/sym/hash/hash.h"
#include "tools/halvex/command.h"

namespace halvex::cli {
namespace {

const char kHelp[] =
    "usage: halvex hash ALG [FILE...]\n\n"
    "Prints the message digest of each FILE, or of standard input when no FILE\n"
    "is given or FILE is \"-\", one line each: the digest in lower-case\n"
    "hexadecimal, two spaces and the file name (\"-\" for standard input), the\n"
    "same form as sha256sum and its relatives.\n\n"
    "ALG is one of sha1, sha224, sha256, sha384, sha512, md5, md2, ripemd160;\n"
    "upper case and the spellings with a hyphen (SHA-256, RIPEMD-160) are\n"
    "accepted too.\n\n"
    "A file that cannot be read is reported on standard error and the other\n"
    "files are still digested; the exit status is then 2, as it is for an\n"
    "unknown algorithm.\n\n"
    "examples:\n"
    "  halvex hash sha256 cert.der\n"
    "  printf abc | halvex hash SHA-1      # a9993e36...  -\n"
    "  halvex hash md5 a.bin b.bin\n";

constexpr std::size_t kChunk = 1 << 16;

// "SHA-256", "sha_256" and "sha256" all name the same algorithm.
std::string NormalisedName(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    if (c == '-' || c == '_') continue;
    name += static_cast<char>(std::tolower(c));
  }
  return name;
}

const THashClass* HashClassByName(const std::string& text) {
  const std::string name = NormalisedName(text);
  for (unsigned id = 0; id < 0x80; ++id) {
    const THashClass* c = HashClassOf(static_cast<std::uint8_t>(id));
    if (c == nullptr) break;
    if (name == c->Name()) return c;
  }
  return nullptr;
}

// Owns a stdio stream; standard input is borrowed, not closed.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Digests the whole stream; false (with errno) on a read error.
bool DigestStream(std::FILE* file, THash& hash) {
  std::vector<char> buffer(kChunk);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash.Update(buffer.data(), static_cast<std::int64_t>(got));
  }
  return std::ferror(file) == 0;
}

// Names holding a backslash or a line break are escaped, and the line is
// marked with a leading backslash, as sha256sum does, so that every digest
// stays on one line.
std::string OutputLine(const std::string& hex, const std::string& name) {
  std::string escaped;
  bool marked = false;
  for (char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
      marked = true;
    } else if (c == '\n') {
      escaped += "\\n";
      marked = true;
    } else {
      escaped += c;
    }
  }
  return (marked ? "\\" : "") + hex + "  " + escaped + "\n";
}

// Prints the line for one input; false after reporting an unreadable one.
bool HashOne(const THashClass& hash_class, const std::string& path) {
  File file(path == "-" ? stdin : std::fopen(path.c_str(), "rb"));
  if (!file) {
    std::fprintf(stderr, "halvex hash: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::unique_ptr<THash> hash = hash_class.Create();
  if (!DigestStream(file.get(), *hash)) {
    std::fprintf(stderr, "halvex hash: %s: %s\n", path.c_str(), std::strerror(errno));
    if (file.get() == stdin) std::clearerr(stdin);
    return false;
  }
  hash->Finish();
  const std::string line = OutputLine(ToHex(hash->DigestAsString()), path);
  std::fputs(line.c_str(), stdout);
  return true;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing algorithm");
  const THashClass* hash_class = HashClassByName(args[0]);
  if (hash_class == nullptr) throw UsageError("unknown algorithm '" + args[0] + "'");
  std::vector<std::string> paths(args.begin() + 1, args.end());
  if (paths.empty()) paths.push_back("-");
  bool all_read = true;
  for (const std::string& path : paths) {
    if (!HashOne(*hash_class, path)) all_read = false;
  }
  if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write to standard output");
  return all_read ? kExitOk : kExitUsage;
}

}  // namespace

HALVEX_COMMAND(Command{"hash", "message digest of files or standard input", kHelp, Run});
}  // namespace halvex::cli
