// The records of the integer-factorisation signature schemes: RSA (two
// variants) and Rabin-Williams keys, the private-key representations and
// the message encodings that the schemes accept.
//
//   TIFScheme            ifRSA1 (plain RSA), ifRSA2 (RSA with the
//                        min(t, N - t) signature of IEEE 1363 / X9.31),
//                        ifRW (Rabin-Williams, even public exponent);
//   TIFPublicKey         Scheme, N, E;
//   TIFPrivateKey        Scheme, Representation and the integers of that
//                        representation: krModExp (N, D), krCRT (P, Q, DP,
//                        DQ, QInv), krPrimes (P, Q, D) or krExternal (an
//                        object that performs the private operation),
//                        and the public exponent E where it is known;
//   TIFEncoding          ieEMSA2 (X9.31), ieEMSA3 (PKCS #1 v1.5),
//                        ieEMSA4 (PSS), ieEMSA3MD5SHA1 (PKCS #1 v1.5 block
//                        over MD5 || SHA-1).
//
// Key records own their integers (MPInt) and return them to the pool when
// cleared or destroyed. A private key that carries E (every key the key
// file readers and `halvex sig` load does) has each result of its private
// operation checked with it before the result is used, so an inconsistent
// key or a fault fails ("Private key operation failed: ...") instead of
// giving out a signature that reveals a prime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/exception.h"

namespace halvex {

// Unit name reported by the assertions of the schemes.
inline constexpr const char* kUnitIF = "MpIF";

enum TIFScheme : std::uint8_t { ifRSA1 = 0, ifRSA2 = 1, ifRW = 2 };

enum TIFKeyRepresentation : std::uint8_t {
  krModExp = 0,
  krCRT = 1,
  krPrimes = 2,
  krExternal = 3,
};

enum TIFEncoding : std::uint8_t {
  ieEMSA2 = 0,
  ieEMSA3 = 1,
  ieEMSA4 = 2,
  ieEMSA3MD5SHA1 = 3,
};

// Declared for the certificate layer, which catches it around
// verification; nothing in the schemes raises it.
class EBitAlignment : public Exception {
 public:
  using Exception::Exception;
};

// A private key held outside the toolkit (a token, another process). The
// toolkit defines the interface only. SignMessage and SignDigest may take a
// whole request: they return true ("handled") after writing the signature
// and its length; false lets the toolkit encode and call PrivateOperation.
class TExternalPrivateKey {
 public:
  virtual ~TExternalPrivateKey() = default;
  // Bit length of the modulus.
  virtual std::uint32_t ModulusBits() = 0;
  // Output = Input^D mod N; false when the operation failed.
  virtual bool PrivateOperation(PMPInteger Input, PMPInteger& Output) = 0;
  virtual bool SignMessage(const void* Message, std::size_t MessageLength,
                           std::size_t& SignatureLength, void* Signature, std::uint8_t Encoding,
                           THashAlgorithm MGFHash, THashAlgorithm Hash) = 0;
  virtual bool SignDigest(const void* Digest, std::size_t DigestLength,
                          std::size_t& SignatureLength, void* Signature, bool EmptyMessage,
                          std::uint8_t Encoding, THashAlgorithm MGFHash, THashAlgorithm Hash) = 0;
};

struct TIFPublicKey {
  TIFScheme Scheme = ifRSA1;
  MPInt N;
  MPInt E;
};

// Releases N and E to the pool and zeroes the record.
void IFPublicKeyClear(TIFPublicKey& Key) noexcept;

struct TIFPrivateKey {
  TIFScheme Scheme = ifRSA1;
  TIFKeyRepresentation Representation = krModExp;
  // krModExp: N, D.  krCRT: P, Q, DP, DQ, QInv.  krPrimes: P, Q, D.
  MPInt N, D, P, Q, DP, DQ, QInv;
  // The public exponent, when known (any representation but krExternal):
  // every result of the private operation is checked with it.
  MPInt E;
  // krExternal: the object performing the private operation.
  std::shared_ptr<TExternalPrivateKey> External;
};

// Releases every integer to the pool, drops the external object and
// zeroes the record.
void IFPrivateKeyClear(TIFPrivateKey& Key) noexcept;

// Bit length of the key's modulus: N, P * Q, or the external object's
// ModulusBits.
std::uint32_t IFModulusBits(const TIFPrivateKey& Key);

// True exactly for haSHA1 and haRipeMD160, the digests with an X9.31
// trailer byte.
bool IsX931Hash(THashAlgorithm Hash) noexcept;
// The X9.31 trailer byte: 0x33 for SHA-1, 0x31 for RIPEMD-160 (0 for
// every other identifier).
std::uint8_t X931HashTrailer(THashAlgorithm Hash) noexcept;

}  // namespace halvex
