// PEM armour (RFC 7468, with the header lines of RFC 1421): the one reader
// of "-----BEGIN LABEL-----" blocks for the whole toolkit and its programs.
//
// PemDecode returns every block of a text in order, each with its label,
// its header lines ("Proc-Type: 4,ENCRYPTED", "DEK-Info: ...", continuation
// lines folded in) and its decoded contents. Text outside the blocks is
// ignored, so a certificate printed with its text form in front, or a
// bundle with comments, reads as it stands. Lines may end in LF or CRLF;
// blanks around boundaries and Base64 lines are allowed.
//
// Inside a block the reader is strict and says where the damage is:
// EPemError carries the line and column of the fault (a character outside
// the Base64 alphabet, padding in the wrong place, a short final group), of
// a malformed boundary, of an END label that differs from the BEGIN label,
// or of the BEGIN line of a block that never ends.
//
//   for (const PemBlock& block : PemDecode(ReadFileBytes(path))) {
//     if (block.label == "CERTIFICATE") Use(block.bytes);
//   }
//
// Header values are reported, never decoded; a block whose headers say it
// is encrypted (Encrypted()) holds ciphertext in bytes. Decoded contents
// are wiped when their block goes away.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/util/exception.h"

namespace halvex {

class EPemError : public Exception {
 public:
  // line and column count from 1; column 0 when the whole line is at fault.
  EPemError(const std::string& message, std::size_t line, std::size_t column);
  std::size_t Line() const noexcept { return line_; }
  std::size_t Column() const noexcept { return column_; }

 private:
  std::size_t line_;
  std::size_t column_;
};

struct PemHeader {
  std::string name;   // "Proc-Type"
  std::string value;  // "4,ENCRYPTED", blanks around it removed
};

struct PemBlock {
  PemBlock() = default;
  PemBlock(const PemBlock&) = default;
  PemBlock(PemBlock&&) noexcept = default;
  PemBlock& operator=(const PemBlock&) = default;
  PemBlock& operator=(PemBlock&&) noexcept = default;
  ~PemBlock();

  std::string label;               // "CERTIFICATE"; may be empty
  std::vector<PemHeader> headers;  // in text order
  std::string bytes;               // the decoded contents
  std::size_t line = 0;            // line of the BEGIN boundary

  // The first header of that name (compared without regard to case), or null.
  const PemHeader* FindHeader(std::string_view name) const;
  // "Proc-Type: 4,ENCRYPTED": bytes are ciphertext.
  bool Encrypted() const;
};

// Whether some line of the text starts (after blanks) with "-----BEGIN":
// the text is armoured and goes to PemDecode rather than to a DER reader.
bool HasPemArmour(std::string_view text);

// Every block of the text, in order; empty when it has none.
std::vector<PemBlock> PemDecode(std::string_view text);

// A block of the given label: Base64 lines of 64 characters, each ending in
// LF, between the BEGIN and END lines.
std::string PemEncode(std::string_view bytes, std::string_view label);

}  // namespace halvex
