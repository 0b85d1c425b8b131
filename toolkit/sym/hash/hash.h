// The message digests of the toolkit behind one class interface: SHA-1,
// SHA-224, SHA-256, SHA-384, SHA-512, MD5, MD2 and RIPEMD-160.
//
// A digest object absorbs a message with any number of Update calls and
// completes it with Finish; the digest then stays readable (GetDigest,
// DigestAsString) until the next Reset or Wipe. The chaining state is kept
// in the byte order of the digest, so the digest is simply the first
// DigestSize() bytes of the state.
//
// The signature schemes pick a digest by its one-byte THashAlgorithm value
// and ask its THashClass descriptor for the size and the DER DigestInfo
// prefix without creating an instance:
//
//   const THashClass* c = HashClassOf(haSHA256);
//   auto hash = c->Create(data, size);   // std::unique_ptr<THash>
//   hash->Finish(digest);                // c->DigestSize() bytes
//
// DigestOf(haSHA1, bytes) does all of that for one byte string. Every digest
// object wipes its buffer and state when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/util/wipe.h"

namespace halvex {

// The hash identifier; the numeric values are part of the interface.
enum THashAlgorithm : std::uint8_t {
  haSHA1 = 0,
  haMD5 = 1,
  haRipeMD160 = 2,
  haSHA256 = 3,
  haSHA384 = 4,
  haSHA512 = 5,
  haMD2 = 6,
  haSHA224 = 7,
};

class THash;

// The descriptor of one concrete digest class: answers the class-level
// queries and makes instances.
class THashClass {
 public:
  using Factory = std::unique_ptr<THash> (*)(const void* data, std::int64_t count);

  constexpr THashClass(THashAlgorithm algorithm, int digest_size, int block_size,
                       const std::uint8_t* prefix, int prefix_length, const char* name,
                       Factory factory) noexcept
      : FAlgorithm(algorithm),
        FDigestSize(digest_size),
        FBlockSize(block_size),
        FPrefix(prefix),
        FPrefixLength(prefix_length),
        FName(name),
        FFactory(factory) {}

  THashAlgorithm Algorithm() const noexcept { return FAlgorithm; }
  int DigestSize() const noexcept { return FDigestSize; }
  int BlockSize() const noexcept { return FBlockSize; }
  // The DER DigestInfo prefix of PKCS #1, or nullptr (SHA-224 has none).
  const std::uint8_t* DigestInfoPrefix() const noexcept { return FPrefix; }
  int DigestInfoPrefixLength() const noexcept { return FPrefixLength; }
  // Lower-case name as used on the command line: "sha256", "ripemd160".
  const char* Name() const noexcept { return FName; }

  // A fresh instance that has absorbed count bytes of data (none when
  // count <= 0; data is then not read).
  std::unique_ptr<THash> Create(const void* data = nullptr, std::int64_t count = 0) const {
    return FFactory(data, count);
  }

 private:
  THashAlgorithm FAlgorithm;
  int FDigestSize;
  int FBlockSize;
  const std::uint8_t* FPrefix;
  int FPrefixLength;
  const char* FName;
  Factory FFactory;
};

// The root of the digest classes.
class THash {
 public:
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  virtual ~THash() = default;

  // The descriptor of the object's class.
  virtual const THashClass& ClassType() const noexcept = 0;
  THashAlgorithm Algorithm() const noexcept { return ClassType().Algorithm(); }
  int DigestSize() const noexcept { return ClassType().DigestSize(); }
  const std::uint8_t* DigestInfoPrefix() const noexcept { return ClassType().DigestInfoPrefix(); }
  int DigestInfoPrefixLength() const noexcept { return ClassType().DigestInfoPrefixLength(); }

  // DigestSize() bytes copied from the state.
  virtual std::string DigestAsString() const;
  // Count to 0; buffer and state overwritten with WipeMemory.
  virtual void Wipe() noexcept = 0;
  // Completes the digest; out (optional) receives DigestSize() bytes.
  // Afterwards the byte count is 0 and the state holds the digest.
  virtual void Finish(void* out = nullptr) = 0;
  // Copies DigestSize() bytes of the state into buffer.
  virtual void GetDigest(void* buffer) const;
  // Absorbs count bytes; nothing happens when count <= 0.
  virtual void Update(const void* data, std::int64_t count) = 0;
  void Update(std::string_view bytes) {
    Update(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  // Wipe, then load the initial chaining value.
  virtual void Reset() noexcept;
  // Copies DigestSize() bytes from buffer into the state; the count stays.
  virtual void SetDigest(const void* buffer);

 protected:
  THash() = default;
  // Processes the full block in the buffer into the state.
  virtual void Compress() noexcept = 0;
  // Loads the initial chaining value into the state.
  virtual void Init() noexcept = 0;
  // The chaining state in digest byte order (DigestSize() bytes or more).
  virtual std::uint8_t* StateBytes() noexcept = 0;
  const std::uint8_t* StateBytes() const noexcept { return const_cast<THash*>(this)->StateBytes(); }
};

// A buffered digest: 64-bit byte count, a 128-byte block buffer and a
// 64-byte chaining state.
class TBaseHash : public THash {
 public:
  ~TBaseHash() override;

  void Wipe() noexcept override;
  void Update(const void* data, std::int64_t count) override;
  using THash::Update;
  // Message bytes absorbed since the last Reset or Finish.
  std::uint64_t ByteCount() const noexcept { return FCount; }

 protected:
  TBaseHash() = default;
  std::uint8_t* StateBytes() noexcept override { return FState; }
  int BlockBytes() const noexcept { return ClassType().BlockSize(); }
  // Processes count whole blocks straight from data; the default copies
  // each into the buffer and calls Compress. The algorithms override it
  // to keep the state in registers across blocks.
  virtual void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept;
  // Pads with 0x80 and zeros, places the 64-bit bit length (big-endian or
  // little-endian) at the end of the block, compresses and hands out the
  // digest.
  void FinishBlock(void* out, bool big_endian_length);

  std::uint64_t FCount = 0;
  alignas(16) std::uint8_t FBuffer[128] = {};
  alignas(16) std::uint8_t FState[64] = {};
};

// 64-byte blocks, big-endian length.
class TBaseSHA : public TBaseHash {
 public:
  void Finish(void* out = nullptr) override { FinishBlock(out, true); }

 protected:
  TBaseSHA() = default;
};

// 64-byte blocks, little-endian length.
class TBaseMD : public TBaseHash {
 public:
  void Finish(void* out = nullptr) override { FinishBlock(out, false); }

 protected:
  TBaseMD() = default;
};

// Each concrete class: the constructor runs Reset and then absorbs the
// given bytes (none for the default constructor); Class() is its
// descriptor. A string literal argument is taken as a string_view.
#define HALVEX_HASH_CLASS_COMMON(Name)                                 \
 public:                                                               \
  Name() { Name::Reset(); }                                            \
  Name(const void* data, std::int64_t count) {                         \
    Name::Reset();                                                     \
    Update(data, count);                                               \
  }                                                                    \
  explicit Name(std::string_view bytes)                                \
      : Name(bytes.data(), static_cast<std::int64_t>(bytes.size())) {} \
  static const THashClass& Class() noexcept;                           \
  const THashClass& ClassType() const noexcept override { return Class(); }

// A constructor for subclasses that run their own Reset.
struct THashNoReset {};

class TSHA1 : public TBaseSHA {
  HALVEX_HASH_CLASS_COMMON(TSHA1)
 protected:
  void Compress() noexcept override;
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept override;
  void Init() noexcept override;
};

class TMD5 : public TBaseMD {
  HALVEX_HASH_CLASS_COMMON(TMD5)
 protected:
  void Compress() noexcept override;
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept override;
  void Init() noexcept override;
};

class TRipeMD160 : public TBaseMD {
  HALVEX_HASH_CLASS_COMMON(TRipeMD160)
 protected:
  void Compress() noexcept override;
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept override;
  void Init() noexcept override;
};

class TSHA256 : public TBaseSHA {
  HALVEX_HASH_CLASS_COMMON(TSHA256)
 protected:
  explicit TSHA256(THashNoReset) {}
  void Compress() noexcept override;
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept override;
  void Init() noexcept override;
};

// SHA-256 with its own initial value; the digest is the leading 28 bytes.
class TSHA224 : public TSHA256 {
 public:
  TSHA224() : TSHA256(THashNoReset{}) { TSHA224::Reset(); }
  TSHA224(const void* data, std::int64_t count) : TSHA256(THashNoReset{}) {
    TSHA224::Reset();
    Update(data, count);
  }
  explicit TSHA224(std::string_view bytes)
      : TSHA224(bytes.data(), static_cast<std::int64_t>(bytes.size())) {}
  static const THashClass& Class() noexcept;
  const THashClass& ClassType() const noexcept override { return Class(); }

 protected:
  void Init() noexcept override;
};

// 128-byte blocks; the 64-bit big-endian bit length goes into bytes
// 120..127 of the last block.
class TSHA512 : public TBaseHash {
  HALVEX_HASH_CLASS_COMMON(TSHA512)
  void Finish(void* out = nullptr) override;

 protected:
  explicit TSHA512(THashNoReset) {}
  void Compress() noexcept override;
  void CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept override;
  void Init() noexcept override;
};

// SHA-512 with its own initial value; the digest is the leading 48 bytes.
class TSHA384 : public TSHA512 {
 public:
  TSHA384() : TSHA512(THashNoReset{}) { TSHA384::Reset(); }
  TSHA384(const void* data, std::int64_t count) : TSHA512(THashNoReset{}) {
    TSHA384::Reset();
    Update(data, count);
  }
  explicit TSHA384(std::string_view bytes)
      : TSHA384(bytes.data(), static_cast<std::int64_t>(bytes.size())) {}
  static const THashClass& Class() noexcept;
  const THashClass& ClassType() const noexcept override { return Class(); }

 protected:
  void Init() noexcept override;
};

// MD2 (RFC 1319) over its own fields: buffered count (0..15), checksum and
// a 48-byte work area (state, block being filled, compression scratch).
// GetDigest and SetDigest are not supported (assertion "Not supported",
// unit SecUtils); DigestAsString and Finish(out) work.
class TMD2 : public THash {
  HALVEX_HASH_CLASS_COMMON(TMD2)
  ~TMD2() override;

  void Wipe() noexcept override;
  void Finish(void* out = nullptr) override;
  void GetDigest(void* buffer) const override;
  void SetDigest(const void* buffer) override;
  void Update(const void* data, std::int64_t count) override;
  using THash::Update;
  // Bytes waiting in the block area (0..15).
  int ByteCount() const noexcept { return FCount; }

 protected:
  void Compress() noexcept override;
  void Init() noexcept override { Wipe(); }
  std::uint8_t* StateBytes() noexcept override { return FX; }

 private:
  std::uint8_t FCount = 0;
  std::uint8_t FChecksum[16] = {};
  std::uint8_t FX[48] = {};
};

#undef HALVEX_HASH_CLASS_COMMON

// The descriptor for an identifier; only the low seven bits are looked at.
// nullptr for values outside 0..7.
const THashClass* HashClassOf(THashAlgorithm algorithm) noexcept;
inline const THashClass* HashClassOf(std::uint8_t algorithm) noexcept {
  return HashClassOf(static_cast<THashAlgorithm>(algorithm));
}

// The digest of bytes; the empty string for an unrecognised identifier.
std::string DigestOf(THashAlgorithm algorithm, std::string_view bytes);

// The dotted object identifier; empty for haSHA224 and unknown values.
std::string HashAlgorithmToOID(THashAlgorithm algorithm);

// True, and algorithm set, when text equals one of the seven identifiers
// exactly; false (algorithm untouched) otherwise.
bool OIDToHashAlgorithm(std::string_view text, THashAlgorithm& algorithm) noexcept;

}  // namespace halvex
