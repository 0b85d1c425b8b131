// The symmetric ciphers of the toolkit behind one class interface.
//
// TCipher is the root: a keyed object that encrypts and decrypts buffers in
// place (Encrypt, Decrypt) or into another buffer (EncryptTo, DecryptTo),
// keeps a vector (the chaining or counter state) that the caller can read
// and replace, and wipes its key material when it is destroyed. Cipher
// objects lock their own memory into physical memory where the platform
// allows it.
//
// Every concrete class has a descriptor, TCipherClass, that answers the
// class-level queries (mode, block size, vector blocks, key sizes, object
// identifiers) without an instance and makes instances:
//
//   const TCipherClass& c = TRijndael_CBC::Class();
//   auto cipher = c.Create(key, 16, 0);      // std::unique_ptr<TCipher>
//   cipher->SetVector(iv, 16);
//   cipher->Encrypt(buffer, length);
//
// The vector and the keystream position evolve with every call, so a
// message may be processed in pieces of any length; a caller who wants
// independent messages sets the vector again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace halvex {

// The mode of a cipher class; the values are part of the interface. Only
// the low seven bits count when a mode is dispatched.
enum TCipherMode : std::uint8_t {
  cmECB = 0,
  cmCFB = 1,
  cmCBC = 2,
  cmOFB = 3,
  cmPCFB = 4,
  cmPipedPCFB = 5,
  cmABC = 6,
  cmCTR = 7,
  cmAESWrap = 8,
};

// Algorithm identifiers answered by Algorithm().
constexpr int kCipherAlgorithmNone = 0;
constexpr int kCipherAlgorithmRijndael = 1;
constexpr int kCipherAlgorithmARC4 = 4;

// Secret key material as handed in by key containers: an algorithm object
// identifier (dotted text, or empty), the key bytes and how many vector
// blocks lead them.
class ISecretKey {
 public:
  virtual ~ISecretKey() = default;
  virtual std::string KeyAlgorithmOID() const = 0;
  virtual const void* KeyData() const = 0;
  virtual int KeyLength() const = 0;
  virtual int KeyVectorBlocks() const = 0;
};

class TCipher;

// Object identifiers of one class by key size (16, 24 and 32 bytes), or
// one identifier for every key size. nullptr means none.
struct TCipherOIDs {
  const char* Key16 = nullptr;
  const char* Key24 = nullptr;
  const char* Key32 = nullptr;
  const char* EverySize = nullptr;

  std::string ForKeySize(int key_size) const;
};

// The descriptor of one cipher class (the class reference).
class TCipherClass {
 public:
  using Factory = std::unique_ptr<TCipher> (*)(const void* key, int key_length, int vector_blocks);
  using CloneFactory = std::unique_ptr<TCipher> (*)(const TCipher& source);

  struct Traits {
    const char* ClassName;
    TCipherMode Mode;
    int BlockSize;
    int VectorBlocks;  // -1 where not a block cipher
    int Algorithm;
    const char* AlgorithmName;  // nullptr: none
    int MinKeySize;
    int MaxKeySize;
    bool IsBlockCipher;
    TCipherOIDs OIDs;
    TCipherOIDs OIDsWithVector;
  };

  constexpr TCipherClass(const Traits& traits, Factory factory = nullptr,
                         CloneFactory clone = nullptr) noexcept
      : FTraits(traits), FFactory(factory), FClone(clone) {}

  const char* ClassName() const noexcept { return FTraits.ClassName; }
  TCipherMode Mode() const noexcept { return FTraits.Mode; }
  int BlockSize() const noexcept { return FTraits.BlockSize; }
  int VectorBlocks() const noexcept { return FTraits.VectorBlocks; }
  int Algorithm() const noexcept { return FTraits.Algorithm; }
  // "Rijndael", "ARC4"; empty for the abstract classes.
  std::string AlgorithmName() const;
  int MinKeySize() const noexcept { return FTraits.MinKeySize; }
  int MaxKeySize() const noexcept { return FTraits.MaxKeySize; }
  bool IsBlockCipher() const noexcept { return FTraits.IsBlockCipher; }
  // Dotted identifier for a key of key_size bytes; empty when none.
  std::string OID(int key_size) const { return FTraits.OIDs.ForKeySize(key_size); }
  // Identifier of key material that carries the vector in front of a key
  // of key_size bytes; empty when none.
  std::string OIDWithVector(int key_size) const {
    return FTraits.OIDsWithVector.ForKeySize(key_size);
  }

  // A new keyed instance (see TBlockCipher::SetUp for vector_blocks).
  std::unique_ptr<TCipher> Create(const void* key, int key_length, int vector_blocks = 0) const;
  // A new instance keyed from a key container, checked against the class's
  // object identifiers.
  std::unique_ptr<TCipher> CreateIntf(const ISecretKey& key) const;
  // An exact copy of source, which must be of this very class.
  std::unique_ptr<TCipher> CreateClone(const TCipher& source) const;

 private:
  Traits FTraits;
  Factory FFactory;
  CloneFactory FClone;
};

// The root of the cipher classes.
class TCipher {
 public:
  TCipher& operator=(const TCipher&) = delete;
  // Unlocks the memory; each class wipes its own key material in its own
  // destructor.
  virtual ~TCipher();

  static const TCipherClass& Class() noexcept;
  virtual const TCipherClass& ClassType() const noexcept = 0;

  const char* ClassName() const noexcept { return ClassType().ClassName(); }
  int BlockSize() const noexcept { return ClassType().BlockSize(); }
  TCipherMode Mode() const noexcept { return ClassType().Mode(); }
  int Algorithm() const noexcept { return ClassType().Algorithm(); }
  std::string AlgorithmName() const { return ClassType().AlgorithmName(); }
  std::string OID(int key_size) const { return ClassType().OID(key_size); }
  std::string OIDWithVector(int key_size) const { return ClassType().OIDWithVector(key_size); }

  // Erases key material and vector with WipeMemory. A wiped cipher must be
  // keyed again before it encrypts.
  virtual void Wipe() noexcept = 0;
  virtual std::string GetVectorString() const = 0;
  void SetVectorString(std::string_view bytes) { SetVector(bytes.data(), bytes.size()); }

  // Best effort; a failure to lock is ignored.
  void LockInstance() noexcept;
  void UnlockInstance() noexcept;

  virtual void Decrypt(void* buffer, std::size_t length) = 0;
  // Copies source to destination (the two may be the same or overlap),
  // then decrypts there.
  void DecryptTo(const void* source, void* destination, std::size_t length);
  virtual void Encrypt(void* buffer, std::size_t length) = 0;
  void EncryptTo(const void* source, void* destination, std::size_t length);

  // Copies at most count bytes of the vector; returns how many.
  virtual std::size_t GetVector(void* buffer, std::size_t count) const = 0;
  virtual void SetKey(const void* key, int key_length) = 0;
  virtual void SetVector(const void* buffer, std::size_t length) = 0;
  // Keys the cipher anew and keeps its vector, so a counter-mode stream
  // continues its count under the new key: the same as reading the
  // vector, SetKey and setting the vector back (which is what this does;
  // classes with a cheaper way override it).
  virtual void Rekey(const void* key, int key_length);

 protected:
  TCipher() = default;
  // Clones copy the cipher's state, not the lock of the source's memory.
  TCipher(const TCipher&) noexcept {}
  // sizeof the concrete class, for LockInstance.
  virtual std::size_t InstanceSize() const noexcept = 0;

 private:
  const void* FLockedBase = nullptr;
  std::size_t FLockedSize = 0;
};

// The three members every concrete cipher class declares.
#define HALVEX_CIPHER_CLASS_COMMON(Name)                                      \
 public:                                                                      \
  static const TCipherClass& Class() noexcept;                                \
  const TCipherClass& ClassType() const noexcept override { return Class(); } \
                                                                              \
 protected:                                                                   \
  std::size_t InstanceSize() const noexcept override { return sizeof(Name); } \
                                                                              \
 public:

// Tag for the constructors that subclasses use to build an object before
// they key it themselves.
struct TCipherUnkeyed {};

namespace cipher_detail {

// Builds the factories of a descriptor for class T.
template <class T>
std::unique_ptr<TCipher> Make(const void* key, int key_length, int vector_blocks) {
  return std::make_unique<T>(key, key_length, vector_blocks);
}
template <class T>
std::unique_ptr<TCipher> Clone(const TCipher& source) {
  return std::make_unique<T>(static_cast<const T&>(source));
}

}  // namespace cipher_detail

template <class T>
constexpr TCipherClass MakeCipherClass(const TCipherClass::Traits& traits) noexcept {
  return TCipherClass(traits, cipher_detail::Make<T>, cipher_detail::Clone<T>);
}

}  // namespace halvex
