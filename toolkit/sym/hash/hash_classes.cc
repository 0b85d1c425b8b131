// The descriptors of the concrete digest classes, their DigestInfo
// prefixes and object identifiers, and the lookups by identifier.
#include <cstring>

#include "toolkit/sym/hash/hash.h"

namespace halvex {
namespace {

// DER DigestInfo prefixes (PKCS #1 v2.1, 9.2 note 1).
constexpr std::uint8_t kPrefixSHA1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                        0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
// The descriptors take each prefix array together with its sizeof, so the stored length follows
// the initialiser. The order of the prefix arrays carries no meaning; only the two tables indexed
// by identifier depend on order.
constexpr std::uint8_t kPrefixRipeMD160[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x24,
                                             0x03, 0x02, 0x01, 0x05, 0x00, 0x04, 0x14};
constexpr std::uint8_t kPrefixMD2[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                       0x86, 0xF7, 0x0D, 0x02, 0x02, 0x05, 0x00, 0x04, 0x10};
constexpr std::uint8_t kPrefixMD5[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                       0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr std::uint8_t kPrefixSHA256[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x01, 0x05, 0x00, 0x04, 0x20};
constexpr std::uint8_t kPrefixSHA384[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x02, 0x05, 0x00, 0x04, 0x30};
constexpr std::uint8_t kPrefixSHA512[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60,
                                          0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                          0x03, 0x05, 0x00, 0x04, 0x40};

// Gives each digest class a factory of one common signature, so a descriptor can hold a plain
// function pointer and build its class without naming it. T must be constructible from a pointer
// and a byte count, and its unique_ptr must convert to one of THash.
template <class T>
std::unique_ptr<THash> Make(const void* data, std::int64_t count) {
  return std::make_unique<T>(data, count);
}

// The two numbers are sizes in bytes: a 20-byte digest made from 64-byte blocks. The descriptors
// are constexpr and so constant-initialised, which makes them usable even from static initialisers
// that run before main.
constexpr THashClass kSHA1(haSHA1, 20, 64, kPrefixSHA1, sizeof kPrefixSHA1, "sha1", Make<TSHA1>);
constexpr THashClass kMD5(haMD5, 16, 64, kPrefixMD5, sizeof kPrefixMD5, "md5", Make<TMD5>);
constexpr THashClass kRipeMD160(haRipeMD160, 20, 64, kPrefixRipeMD160, sizeof kPrefixRipeMD160,
                                "ripemd160", Make<TRipeMD160>);
constexpr THashClass kSHA256(haSHA256, 32, 64, kPrefixSHA256, sizeof kPrefixSHA256, "sha256",
                             Make<TSHA256>);
// SHA-384 and SHA-512 work on 128-byte blocks, twice the size used by the SHA-1 and SHA-256
// entries, so code that sizes a buffer by the block must take the size from the descriptor.
constexpr THashClass kSHA384(haSHA384, 48, 128, kPrefixSHA384, sizeof kPrefixSHA384, "sha384",
                             Make<TSHA384>);
constexpr THashClass kSHA512(haSHA512, 64, 128, kPrefixSHA512, sizeof kPrefixSHA512, "sha512",
                             Make<TSHA512>);
constexpr THashClass kMD2(haMD2, 16, 16, kPrefixMD2, sizeof kPrefixMD2, "md2", Make<TMD2>);
// This descriptor carries no DigestInfo prefix: the pointer is null and the length 0. Code that
// prepends the prefix has to allow for that.
constexpr THashClass kSHA224(haSHA224, 28, 64, nullptr, 0, "sha224", Make<TSHA224>);

// Indexed by identifier.
constexpr const THashClass* kClasses[] = {&kSHA1,   &kMD5,    &kRipeMD160, &kSHA256,
                                          &kSHA384, &kSHA512, &kMD2,       &kSHA224};

// Indexed by identifier; SHA-224 has no identifier of its own here.
constexpr const char* kOIDs[] = {"1.3.14.3.2.26",          "1.2.840.113549.2.5",
                                 "1.3.36.3.2.1",           "2.16.840.1.101.3.4.2.1",
                                 "2.16.840.1.101.3.4.2.2", "2.16.840.1.101.3.4.2.3",
                                 "1.2.840.113549.2.2",     ""};

// Keeps the low seven bits of an identifier before a table lookup, so values that differ only in
// higher bits share an entry: 0x83 and 0x03 both give index 3, SHA-256.
constexpr unsigned kIdentifierMask = 0x7F;

}  // namespace

// The Class functions return references to constants with static storage, so callers may keep them
// and need not free them. They must name the same descriptors as kClasses, or a lookup by type and
// one by identifier would disagree.
const THashClass& TSHA1::Class() noexcept { return kSHA1; }
const THashClass& TMD5::Class() noexcept { return kMD5; }
const THashClass& TRipeMD160::Class() noexcept { return kRipeMD160; }
const THashClass& TSHA256::Class() noexcept { return kSHA256; }
const THashClass& TSHA224::Class() noexcept { return kSHA224; }
const THashClass& TSHA512::Class() noexcept { return kSHA512; }
const THashClass& TSHA384::Class() noexcept { return kSHA384; }
const THashClass& TMD2::Class() noexcept { return kMD2; }

const THashClass* HashClassOf(THashAlgorithm algorithm) noexcept {
  const unsigned index = static_cast<unsigned>(algorithm) & kIdentifierMask;
  // The mask still lets through 0 to 127 while the table is shorter, so the bound check is needed:
  // index 8, for example, yields nullptr. Callers must test for it.
  return index < std::size(kClasses) ? kClasses[index] : nullptr;
}

// One-shot digest of a byte string. An unknown identifier returns an empty string before any hash
// object is created.
std::string DigestOf(THashAlgorithm algorithm, std::string_view bytes) {
  const THashClass* hash_class = HashClassOf(algorithm);
  if (hash_class == nullptr) return {};
  std::unique_ptr<THash> hash =
      hash_class->Create(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Finish has to come before the digest is read, since it completes the last block.
  hash->Finish();
  return hash->DigestAsString();
}

std::string HashAlgorithmToOID(THashAlgorithm algorithm) {
  const unsigned index = static_cast<unsigned>(algorithm) & kIdentifierMask;
  return index < std::size(kOIDs) ? std::string(kOIDs[index]) : std::string();
}

// Compares the whole text exactly, without trimming or normalising it. On failure the output
// argument keeps its old value; on success it receives the bare table index, so
// "1.2.840.113549.2.5" sets it to 1, the position of MD5.
bool OIDToHashAlgorithm(std::string_view text, THashAlgorithm& algorithm) noexcept {
  for (unsigned index = 0; index < std::size(kOIDs); ++index) {
    // The first-character test keeps an empty text from matching an empty table entry.
    if (kOIDs[index][0] != '\0' && text == kOIDs[index]) {
      algorithm = static_cast<THashAlgorithm>(index);
      return true;
    }
  }
  return false;
}

}  // namespace halvex
