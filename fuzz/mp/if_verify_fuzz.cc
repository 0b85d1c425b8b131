// Verification of any signature, digest and public key in every scheme and
// encoding: the answer is true or false, never an error or a crash (any
// exception escapes and is reported as a failure).
//
// Input: byte 0 picks the scheme (bits 0-1), encoding (bits 2-3), hash
// (bits 4-6) and the empty-message flag (bit 7); byte 1 the MGF1 hash (low
// three bits) and the key: a fixed 1024-bit RSA key when bit 7 is clear,
// otherwise a modulus of 2 * byte 2 bytes and a 3-byte exponent taken from
// the input. Then a digest-length byte, the digest and the signature.
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/mp/if/if.h"
#include "toolkit/mp/int/mp.h"

using namespace halvex;

namespace {

const char kModulus[] =
    "C0A2A3BD7F2A8E4E7C7D1E4C3B46B5A9E0E5F2A4D3C1B0A9F8E7D6C5B4A39281"
    "706F5E4D3C2B1A09F8E7D6C5B4A3928170F0E1D2C3B4A5968778695A4B3C2D1E"
    "0F1E2D3C4B5A69788796A5B4C3D2E1F0E1D2C3B4A5968778695A4B3C2D1E0F1F"
    "2D3C4B5A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F01235";

std::size_t Take(const std::uint8_t*& data, std::size_t& size, std::size_t n) {
  if (n > size) n = size;
  data += n;
  size -= n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t pick = data[0], key_pick = data[1];
  const TIFScheme scheme = TIFScheme((pick & 3) % 3);
  const TIFEncoding encoding = TIFEncoding((pick >> 2) & 3);
  const THashAlgorithm hash = THashAlgorithm((pick >> 4) & 7);
  const bool empty = (pick & 0x80) != 0;
  const THashAlgorithm mgf_hash = THashAlgorithm(key_pick & 7);
  TIFPublicKey key;
  key.Scheme = scheme;
  Take(data, size, 2);
  if ((key_pick & 0x80) == 0) {
    BaseToMPInt(key.N.ref(), 16, "0123456789ABCDEF", kModulus);
    key.E.reset(IntToMPInt(scheme == ifRW ? 2 : 65537));
  } else {
    const std::size_t modulus_length = 2 * std::size_t(data[0]);
    Take(data, size, 1);
    const std::uint8_t* modulus = data;
    const std::size_t got = Take(data, size, modulus_length);
    OctetsToMPInt(key.N.ref(), modulus, got);
    const std::uint8_t* exponent = data;
    OctetsToMPInt(key.E.ref(), exponent, Take(data, size, 3));
  }
  if (size == 0) return 0;
  const std::size_t digest_length = data[0] % 80;
  Take(data, size, 1);
  const std::uint8_t* digest = data;
  const std::size_t digest_got = Take(data, size, digest_length);
  IFSSAVerifyDigest(key, digest, digest_got, empty, encoding, mgf_hash, hash, size, data);
  IFSSASignatureVerification(key, digest, digest_got, encoding, mgf_hash, hash, size, data);
  return 0;
}
