/*
 * Reads and writes PEM text. Reader walks the input line by line; ReadAll ignores text outside
 * blocks and passes each BEGIN line to ReadBlock, which gathers headers, finds the extent of the
 * body, checks the END line and decodes the body in one piece. Both loops advance the same
 * position through Next, so ReadAll resumes right after the END line. Faults are raised as
 * EPemError with a line number, and with a column when the Base64 itself is at fault.
 */
#include "toolkit/util/pem.h"

#include <algorithm>
#include <optional>

#include "toolkit/util/base64.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBegin = "-----BEGIN";
constexpr std::string_view kEnd = "-----END";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, whatever the locale; the four-iterator std::equal also makes strings
// of different length unequal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// label = [ labelchar *( ["-" / SP] labelchar ) ], labelchar = printable
// ASCII except "-".
bool IsValidLabel(std::string_view label) {
  bool after_separator = true;  // no separator may lead, follow another or end
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '-' || c == ' ') {
      if (after_separator) return false;
      after_separator = true;
    } else if (c > 0x20 && c < 0x7F) {
      after_separator = false;
    } else {
      return false;
    }
  }
  // The empty label is valid, though after_separator is still true for it; "A B" passes and "A-"
  // does not.
  return label.empty() || !after_separator;
}

// The label of a boundary line "-----<word> LABEL-----" (already trimmed),
// or nothing when the line is malformed.
std::optional<std::string_view> BoundaryLabel(std::string_view line, std::string_view word) {
  // The length test comes first because it keeps the later indexing in range. The space is
  // required even before an empty label: "-----BEGIN -----" has the minimum 16 characters, while
  // "-----BEGIN-----" is malformed.
  if (line.size() < word.size() + 1 + kDashes.size() || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ' || line.substr(line.size() - kDashes.size()) != kDashes) {
    return std::nullopt;
  }
  std::string_view label =
      line.substr(word.size() + 1, line.size() - word.size() - 1 - kDashes.size());
  if (!IsValidLabel(label)) return std::nullopt;
  return label;
}

// One line of the text: its contents without the line end, where it
// starts, and its number.
struct Line {
  std::string_view text;
  std::size_t offset = 0;
  std::size_t number = 0;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::vector<PemBlock> ReadAll() {
    std::vector<PemBlock> blocks;
    Line line;
    while (Next(line)) {
      const std::string_view t = Trim(line.text);
      // Only the prefix is compared, so a damaged BEGIN line reaches ReadBlock and is reported
      // instead of being skipped as ordinary text.
      if (t.substr(0, kBegin.size()) == kBegin) {
        blocks.push_back(ReadBlock(line));
      } else if (t.substr(0, kEnd.size()) == kEnd) {
        throw EPemError("END line without a BEGIN line", line.number, 0);
      }
    }
    return blocks;
  }

 private:
  bool Next(Line& line) {
    if (position_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    line.offset = position_;
    line.number = ++number_;
    line.text = text_.substr(position_, end - position_);
    // After a last line without a line feed this is one past the end of the text, which the ">="
    // test above allows for. A final line feed yields no extra empty line.
    position_ = end + 1;
    return true;
  }

  PemBlock ReadBlock(const Line& begin) {
    const auto label = BoundaryLabel(Trim(begin.text), kBegin);
    if (!label) throw EPemError("malformed BEGIN line", begin.number, 0);
    PemBlock block;
    block.label = std::string(*label);
    block.line = begin.number;
    bool in_headers = true;  // until the first Base64 line or an empty line
    std::size_t body_start = std::string_view::npos;
    Line line;
    while (Next(line)) {
      const std::string_view t = Trim(line.text);
      // Any line starting with five dashes closes the block; CheckEnd throws unless it is the
      // matching END line.
      if (t.substr(0, kDashes.size()) == kDashes) {
        CheckEnd(block, line);
        // With no body line the range is empty, starting and ending at the END line.
        const std::size_t from = body_start == std::string_view::npos ? line.offset : body_start;
        block.bytes = DecodeBody(from, line.offset);
        return block;
      }
      if (body_start == std::string_view::npos && in_headers) {
        if (t.empty()) {
          // The empty line that ends the header lines; before any header it
          // is just a blank line.
          if (!block.headers.empty()) in_headers = false;
          continue;
        }
        // An indented line continues the previous header. The test needs the untrimmed text, since
        // t has lost its indentation; the parts are joined by a single space.
        if (!block.headers.empty() && (line.text[0] == ' ' || line.text[0] == '\t')) {
          block.headers.back().value += " " + std::string(t);
          continue;
        }
        // A colon is not in the Base64 alphabet, so it marks a header line. Once the body has
        // begun this test is no longer reached, and a colon is left for the decoder to reject.
        if (const std::size_t colon = t.find(':'); colon != std::string_view::npos) {
          AddHeader(block, t, colon, line);
          continue;
        }
        if (!block.headers.empty()) {
          throw EPemError("header lines must be followed by an empty line", line.number, 0);
        }
      }
      if (body_start == std::string_view::npos && !t.empty()) body_start = line.offset;
    }
    // Reported at the BEGIN line, because the input ran out without a better place to point to.
    throw EPemError("\"-----BEGIN " + block.label + "-----\" has no END line", begin.number, 0);
  }

  static void AddHeader(PemBlock& block, std::string_view t, std::size_t colon, const Line& line) {
    const std::string_view name = Trim(t.substr(0, colon));
    if (name.empty() ||
        std::any_of(name.begin(), name.end(), [](char c) { return c <= 0x20 || c >= 0x7F; })) {
      throw EPemError("malformed header line", line.number, 0);
    }
    block.headers.push_back({std::string(name), std::string(Trim(t.substr(colon + 1)))});
  }

  static void CheckEnd(const PemBlock& block, const Line& line) {
    const std::string_view t = Trim(line.text);
    // Tested before the END syntax so that a missing END line is named as such, not as a malformed
    // one.
    if (t.substr(0, kBegin.size()) == kBegin) {
      throw EPemError("BEGIN line inside the block begun at line " + std::to_string(block.line) +
                          " (its END line is missing)",
                      line.number, 0);
    }
    const auto label = BoundaryLabel(t, kEnd);
    if (!label) throw EPemError("malformed END line", line.number, 0);
    if (*label != block.label) {
      throw EPemError("END label \"" + std::string(*label) + "\" does not match BEGIN label \"" +
                          block.label + "\" of line " + std::to_string(block.line),
                      line.number, 0);
    }
  }

  // Decodes text_[from, to); a fault is reported at its line and column.
  std::string DecodeBody(std::size_t from, std::size_t to) const {
    try {
      return Base64DecodeStrict(text_.substr(from, to - from));
    } catch (const EBase64Error& e) {
      // The decoder counts from the start of the body, so the offset is moved back into the whole
      // text, where lines and columns can be counted.
      std::size_t at = from + e.Offset();
      if (e.Offset() == to - from) {
        // A short final group: point just past its last letter.
        while (at > from && IsBlank(text_[at - 1])) --at;
      }
      // Searching from at - 1 keeps a line feed at the fault itself out of the result. When none
      // is found, npos + 1 wraps to 0, the start of the text.
      const std::size_t line_start = at == 0 ? 0 : text_.rfind('\n', at - 1) + 1;
      const auto line_number =
          static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + at, '\n')) + 1;
      throw EPemError(e.what(), line_number, at - line_start + 1);
    }
  }

  // Not owned: the text must outlive the Reader. The blocks it returns hold their own copies.
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t number_ = 0;
};

std::string Position(std::size_t line, std::size_t column) {
  std::string at = "line " + std::to_string(line);
  // Column 0 means that the fault concerns the whole line.
  if (column != 0) at += ", column " + std::to_string(column);
  return at;
}

}  // namespace

EPemError::EPemError(const std::string& message, std::size_t line, std::size_t column)
    : Exception("PEM: " + Position(line, column) + ": " + message), line_(line), column_(column) {}

// The decoded body may be a private key, so it is wiped before its string is destroyed.
PemBlock::~PemBlock() { WipeString(bytes); }

const PemHeader* PemBlock::FindHeader(std::string_view name) const {
  for (const PemHeader& header : headers) {
    if (EqualNoCase(header.name, name)) return &header;
  }
  return nullptr;
}

bool PemBlock::Encrypted() const {
  const PemHeader* proc_type = FindHeader("Proc-Type");
  // The header name matches in any case, but the value must contain the word in capitals, as
  // "4,ENCRYPTED" does.
  return proc_type != nullptr && proc_type->value.find("ENCRYPTED") != std::string::npos;
}

bool HasPemArmour(std::string_view text) {
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    std::size_t before = at;
    while (before > 0 && IsBlank(text[before - 1]) && text[before - 1] != '\n') --before;
    // BEGIN counts only at the start of a line, after blanks at most, as ReadAll sees it once
    // trimmed. The rest of the line is not checked, so PemDecode may still throw on text accepted
    // here.
    if (before == 0 || text[before - 1] == '\n') return true;
  }
  return false;
}

std::vector<PemBlock> PemDecode(std::string_view text) { return Reader(text).ReadAll(); }

std::string PemEncode(std::string_view bytes, std::string_view label) {
  SecureString holder(Base64Encode(bytes));
  const std::string& base64 = holder.str();
  std::string out = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) {
    // append stops at the end of the string, so the last line may be shorter: 100 octets make 136
    // characters, in lines of 64, 64 and 8. Empty input gives no body line.
    out.append(base64, i, 64);
    out += '\n';
  }
  return out + "-----END " + std::string(label) + "-----\n";
}

}  // namespace halvex
