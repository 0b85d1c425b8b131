/*
 * Writes a signature pair (c, d) as bytes and reads it back, either as two fixed fields of L bytes
 * or as a DER SEQUENCE of two INTEGERs. SignatureLength works out the exact size that
 * EncodeSignature checks against the buffer before writing. DecodeSignature returns the halves as
 * big-endian magnitudes without leading zeros and leaves range checks against the group order to
 * its caller.
 */
#include "toolkit/mp/dl/dl_signature_format.h"

#include <cstring>

#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/wipe.h"

namespace halvex {

namespace {

// Minimal two's complement contents of a non-negative value:
// floor(bits / 8) + 1 bytes.
std::size_t IntegerContentLength(PMPInteger X) { return MPMSB(X) / 8 + 1; }

std::size_t LengthOctets(std::size_t n) { return n < 128 ? 1 : 2; }

void PutLength(std::uint8_t*& out, std::size_t n) {
  if (n >= 128) *out++ = 0x81;
  *out++ = static_cast<std::uint8_t>(n);
}

void PutInteger(std::uint8_t*& out, PMPInteger X) {
  const std::size_t n = IntegerContentLength(X);
  *out++ = 0x02;
  PutLength(out, n);
  // The content length leaves room for a clear top bit: a 160-bit value takes 21 bytes, the first
  // of them zero, so it does not read as negative.
  MPIntToOctets(X, out, n);
  out += n;
}

// Reads one INTEGER at pos (bounded by end) into its magnitude.
bool ReadInteger(const std::uint8_t* p, std::size_t& pos, std::size_t end, std::size_t L,
                 std::string& magnitude) {
  if (end - pos < 2 || p[pos] != 0x02) return false;
  const std::size_t n = p[pos + 1];
  // One byte beyond L is allowed for the leading zero of a value with its top bit set. The last
  // test keeps the contents inside the input, so pos never passes end and the unsigned
  // subtractions cannot wrap.
  if (n < 1 || n > L + 1 || n > end - pos - 2) return false;
  const std::uint8_t* contents = p + pos + 2;
  if (contents[0] >= 0x80) return false;  // negative
  std::size_t skip = 0;
  while (skip < n && contents[skip] == 0) ++skip;
  if (n - skip > L) return false;  // not below 2^(8L)
  magnitude.assign(reinterpret_cast<const char*>(contents + skip), n - skip);
  pos += 2 + n;
  return true;
}

// All-zero input gives an empty string.
std::string Strip(const std::uint8_t* p, std::size_t n) {
  std::size_t skip = 0;
  while (skip < n && p[skip] == 0) ++skip;
  return std::string(reinterpret_cast<const char*>(p + skip), n - skip);
}

}  // namespace

std::size_t SignatureLength(PMPInteger C, PMPInteger D, std::size_t L, bool Der) {
  if (!Der) return 2 * L;
  const std::size_t nc = IntegerContentLength(C), nd = IntegerContentLength(D);
  // For each INTEGER, 2 counts the tag and the first length octet, and LengthOctets - 1 adds the
  // extra one of the long form. Two 160-bit values give 2 * (2 + 21) = 46, and 48 with the
  // SEQUENCE header.
  const std::size_t body = 2 + LengthOctets(nc) - 1 + nc + 2 + LengthOctets(nd) - 1 + nd;
  return 1 + LengthOctets(body) + body;
}

std::size_t EncodeSignature(PMPInteger C, PMPInteger D, std::size_t L, bool Der,
                            std::size_t BufferLength, void* Buffer, const char* Unit) {
  const std::size_t total = SignatureLength(C, D, L, Der);
  HALVEX_ASSERT(Unit, BufferLength >= total, "Assertion failure");
  auto* out = static_cast<std::uint8_t*>(Buffer);
  if (!Der) {
    HALVEX_ASSERT(Unit, MPMSB(C) <= 8 * L && MPMSB(D) <= 8 * L, "Assertion failure");
    MPIntToOctets(C, out, L);
    MPIntToOctets(D, out + L, L);
    return total;
  }
  const std::size_t nc = IntegerContentLength(C), nd = IntegerContentLength(D);
  const std::size_t body = 2 + LengthOctets(nc) - 1 + nc + 2 + LengthOctets(nd) - 1 + nd;
  *out++ = 0x30;
  PutLength(out, body);
  PutInteger(out, C);
  PutInteger(out, D);
  return total;
}

bool DecodeSignature(const void* Signature, std::size_t Length, std::size_t L, bool Der,
                     TSignatureHalves& Halves) {
  const auto* p = static_cast<const std::uint8_t*>(Signature);
  if (L == 0 || (Length > 0 && p == nullptr)) return false;
  if (!Der) {
    if (Length != 2 * L) return false;
    Halves.C = Strip(p, L);
    Halves.D = Strip(p + L, L);
    return true;
  }
  if (Length < 2 || Length > 2 * L + 8 || p[0] != 0x30) return false;
  std::size_t pos = 2, body = p[1];
  if (p[1] == 0x81) {
    if (Length < 3) return false;
    body = p[2];
    pos = 3;
  } else if (p[1] >= 0x80) {
    return false;
  }
  // The SEQUENCE must fill the input exactly, so trailing bytes are refused.
  if (pos + body != Length) return false;
  // Both integers are read into a local first, so Halves stays unchanged when decoding fails.
  TSignatureHalves read;
  if (!ReadInteger(p, pos, Length, L, read.C)) return false;
  if (!ReadInteger(p, pos, Length, L, read.D)) return false;
  if (pos != Length) return false;
  Halves = std::move(read);
  return true;
}

}  // namespace halvex
