/*
 * Holds what the cipher classes share: error texts, identifier lookup, creation through
 * descriptors, memory locking, and the default copying and rekeying. A descriptor makes objects
 * through its stored function pointers, and CreateIntf first decides from the container's
 * identifier how the key bytes are to be read. Each object records the address and size it locked,
 * and unlocking relies on that record alone.
 */
#include "toolkit/sym/cipher/cipher.h"

#include <cstring>

#include "toolkit/sym/cipher/internal/cipher_message.h"
#include "toolkit/util/exception.h"
#include "toolkit/util/os_memory.h"
#include "toolkit/util/wipe.h"

namespace halvex {
namespace cipher_detail {

std::string FormatText(const char* pattern, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = pattern; *p != '\0'; ++p) {
    // Arguments are used up in order, whichever of %d and %s is met; a placeholder with no
    // argument left is copied as plain text.
    if (p[0] == '%' && (p[1] == 'd' || p[1] == 's') && next != args.end()) {
      out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void Fail(const char* pattern, std::initializer_list<std::string> args) {
  throw Exception(FormatText(pattern, args));
}

}  // namespace cipher_detail

using cipher_detail::kUnit;

std::string TCipherOIDs::ForKeySize(int key_size) const {
  if (EverySize != nullptr) return EverySize;
  const char* oid = nullptr;
  switch (key_size) {
    case 16: oid = Key16; break;
    case 24: oid = Key24; break;
    case 32: oid = Key32; break;
    default: break;
  }
  return oid != nullptr ? oid : "";
}

std::string TCipherClass::AlgorithmName() const {
  return FTraits.AlgorithmName != nullptr ? FTraits.AlgorithmName : "";
}

std::unique_ptr<TCipher> TCipherClass::Create(const void* key, int key_length,
                                              int vector_blocks) const {
  // Descriptors built without a factory, such as the one for TCipher below, stop here.
  HALVEX_ASSERT(kUnit, FFactory != nullptr,
                std::string("Cannot create an instance of the abstract class ") + ClassName());
  return FFactory(key, key_length, vector_blocks);
}

std::unique_ptr<TCipher> TCipherClass::CreateIntf(const ISecretKey& key) const {
  const int vector_blocks = key.KeyVectorBlocks();
  const int length = key.KeyLength();
  if (IsBlockCipher()) {
    HALVEX_ASSERT(kUnit, vector_blocks < 1 || vector_blocks == VectorBlocks(),
                  cipher_detail::kWrongVectorSize);
  }
  const std::string oid = key.KeyAlgorithmOID();
  if (oid.empty()) return Create(key.KeyData(), length, vector_blocks);
  // The plain identifier is looked up by the full length and passes 0 vector blocks on, whatever
  // count the container gave.
  if (oid == OID(length)) return Create(key.KeyData(), length, 0);
  // Takes the leading vector off the length before the lookup: 32 bytes with one 16-byte block
  // leave a 16-byte key. The wide type keeps the product from overflowing, and the range check
  // precedes the cast back to int. An empty identifier has returned above, so it cannot match a
  // class that has none.
  const long long bare =
      static_cast<long long>(length) - static_cast<long long>(vector_blocks) * BlockSize();
  if (bare >= 0 && bare <= 0x7FFFFFFF && oid == OIDWithVector(static_cast<int>(bare))) {
    return Create(key.KeyData(), length, vector_blocks);
  }
  AssertionFailed(kUnit, cipher_detail::kAlgorithmMismatch);
}

std::unique_ptr<TCipher> TCipherClass::CreateClone(const TCipher& source) const {
  // Classes are compared by descriptor address. The clone function casts source to its own class
  // without a check, so a mismatch must be refused here.
  if (&source.ClassType() != this || FClone == nullptr) {
    cipher_detail::Fail(cipher_detail::kCloneMismatch, {ClassName(), source.ClassName()});
  }
  return FClone(source);
}

namespace {
constexpr TCipherClass kTCipher({.ClassName = "TCipher",
                                 .Mode = cmECB,
                                 .BlockSize = -1,
                                 .VectorBlocks = -1,
                                 .Algorithm = kCipherAlgorithmNone,
                                 .AlgorithmName = nullptr,
                                 .MinKeySize = -1,
                                 .MaxKeySize = -1,
                                 .IsBlockCipher = false,
                                 .OIDs = {},
                                 .OIDsWithVector = {}});
}  // namespace

const TCipherClass& TCipher::Class() noexcept { return kTCipher; }

TCipher::~TCipher() { UnlockInstance(); }

void TCipher::LockInstance() noexcept {
  const std::size_t size = InstanceSize();
  // A lock taken in a base constructor may cover a smaller size, because InstanceSize then answers
  // for that base; a changed size is unlocked and locked afresh.
  if (FLockedBase == this && FLockedSize == size) return;
  UnlockInstance();
  // Recorded only on success, so after a failure UnlockInstance finds a null base and does
  // nothing.
  if (os::LockMemory(this, size)) {
    FLockedBase = this;
    FLockedSize = size;
  }
}

void TCipher::UnlockInstance() noexcept {
  if (FLockedBase == nullptr) return;
  os::UnlockMemory(FLockedBase, FLockedSize);
  FLockedBase = nullptr;
  FLockedSize = 0;
}

void TCipher::Rekey(const void* key, int key_length) {
  // Saved before SetKey, which may reset the vector. If SetKey throws, the old vector is not put
  // back.
  SecureString vector(GetVectorString());
  SetKey(key, key_length);
  SetVectorString(vector.str());
}

void TCipher::DecryptTo(const void* source, void* destination, std::size_t length) {
  if (length == 0) return;
  // memmove copes with overlapping buffers, and the cipher then works in place on the destination.
  if (source != destination) std::memmove(destination, source, length);
  Decrypt(destination, length);
}

void TCipher::EncryptTo(const void* source, void* destination, std::size_t length) {
  if (length == 0) return;
  if (source != destination) std::memmove(destination, source, length);
  Encrypt(destination, length);
}

}  // namespace halvex
