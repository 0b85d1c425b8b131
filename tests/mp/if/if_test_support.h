// Shared pieces of the signature scheme tests: hex, fixture keys in every
// representation, and a seeded random source for the salts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/hex.h"
#include "toolkit/mp/if/if.h"
#include "toolkit/mp/int/internal/mp_test_switches.h"
#include "toolkit/mp/int/mp.h"

namespace halvex::if_test {

using Bytes = test::ByteVector;

// Turns fixture files into toolkit keys and wraps signing and verification so that tests can work
// with byte vectors. ReadComponents yields a map of hex strings, from which PublicKey and
// PrivateKey build the integers through HexInt. Sign and Verify then pass buffers and lengths to
// the IFSSA functions. SeededRandom swaps the toolkit's random source while it lives, which makes
// salted signatures repeatable.
inline Bytes FromHex(const std::string& hex) { return test::HexToByteVector(hex); }
inline std::string ToHex(const Bytes& bytes) { return test::BytesToHex(bytes); }

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline MPInt HexInt(const std::string& hex) {
  MPInt x;
  // Only upper case digits are in the alphabet. A failed conversion is recorded as a test failure,
  // but execution continues and x is still returned.
  EXPECT_TRUE(BaseToMPInt(x.ref(), 16, "0123456789ABCDEF", hex)) << hex;
  return x;
}

inline MPInt Int(std::int32_t v) { return MPInt(IntToMPInt(v)); }

// Prints with the same upper case alphabet that HexInt reads, so the text can be fed back to it.
inline std::string IntHex(PMPInteger x) {
  MPInt copy(MPCopy(x));
  return MPIntToBase(copy, 16, "0123456789ABCDEF");
}

// The fixture directory of these tests.
inline std::string FixturePath(const std::string& name) {
  return test::FixturePath("mp/if/" + name);
}

// "name HEX" lines of a fixture component file.
using Components = std::map<std::string, std::string>;

inline Components ReadComponents(const std::string& name) {
  std::ifstream in(FixturePath(name));
  // Throws, since a missing file would otherwise look like an empty component map.
  if (!in) throw std::runtime_error("cannot open fixture " + name);
  Components c;
  std::string key, value;
  while (in >> key >> value) c[key] = value;
  return c;
}

// A missing component makes at() throw std::out_of_range instead of leaving an integer unset.
inline TIFPublicKey PublicKey(const Components& c, TIFScheme scheme) {
  TIFPublicKey key;
  key.Scheme = scheme;
  key.N = HexInt(c.at("n"));
  key.E = HexInt(c.at("e"));
  return key;
}

inline TIFPrivateKey PrivateKey(const Components& c, TIFScheme scheme,
                                TIFKeyRepresentation representation) {
  TIFPrivateKey key;
  key.Scheme = scheme;
  key.Representation = representation;
  // Sets only the integers the representation works with: krCRT and krPrimes get no N, and krCRT
  // gets no D.
  switch (representation) {
    case krModExp:
      key.N = HexInt(c.at("n"));
      key.D = HexInt(c.at("d"));
      break;
    case krCRT:
      key.P = HexInt(c.at("p"));
      key.Q = HexInt(c.at("q"));
      key.DP = HexInt(c.at("dp"));
      key.DQ = HexInt(c.at("dq"));
      key.QInv = HexInt(c.at("qinv"));
      break;
    case krPrimes:
      key.P = HexInt(c.at("p"));
      key.Q = HexInt(c.at("q"));
      key.D = HexInt(c.at("d"));
      break;
    // Returns before the public exponent is set; the caller attaches the External object itself.
    case krExternal: return key;
  }
  // With its public exponent, as the key readers load it: every result of
  // the private operation is checked.
  if (c.count("e")) key.E = HexInt(c.at("e"));
  return key;
}

// Takes the message hash before the MGF hash, while the toolkit function expects them the other
// way round; the call below swaps them. Mixing them up goes unnoticed as long as both are equal.
inline Bytes Sign(const TIFPrivateKey& key, const Bytes& message, TIFEncoding encoding,
                  THashAlgorithm hash, THashAlgorithm mgf_hash) {
  Bytes signature(1024);
  const std::size_t n =
      IFSSASignatureGeneration(key, message.data(), message.size(), signature.size(),
                               signature.data(), encoding, mgf_hash, hash);
  signature.resize(n);
  return signature;
}

inline bool Verify(const TIFPublicKey& key, const Bytes& message, const Bytes& signature,
                   TIFEncoding encoding, THashAlgorithm hash, THashAlgorithm mgf_hash) {
  return IFSSASignatureVerification(key, message.data(), message.size(), encoding, mgf_hash, hash,
                                    signature.size(), signature.data());
}

// Installs a seeded random source for the test's lifetime (salts).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint32_t seed)
      : FEngine(seed),
        FSource([this](std::uint8_t* out, std::size_t n) {
          // Keeps the low eight bits of each engine output, so one seed gives the same salts on
          // each run.
          for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(FEngine());
        }),
        FPrevious(SetMPRandomSource(&FSource)) {}
  // Puts back the source found at construction, so nested objects must end in reverse order.
  ~SeededRandom() { SetMPRandomSource(FPrevious); }
  // The source captures this and its address is installed globally, so a copy would refer to the
  // wrong object.
  SeededRandom(const SeededRandom&) = delete;
  SeededRandom& operator=(const SeededRandom&) = delete;

 private:
  // The declaration order is needed: initialising FPrevious installs FSource, which must already
  // be built, and FSource draws from FEngine.
  std::mt19937 FEngine;
  TMPByteRandomSource FSource;
  TMPRandomSource* FPrevious;
};

// Expects an assertion of the schemes' unit with the given message.
#define EXPECT_IF_ASSERTION(statement, message)       \
  do {                                                \
    try {                                             \
      statement;                                      \
      ADD_FAILURE() << "no assertion: " << (message); \
    } catch (const ::halvex::EAssertionFailed& e) {   \
      EXPECT_EQ(std::string(e.what()), (message));    \
      EXPECT_EQ(e.Unit(), "MpIF");                    \
    }                                                 \
  } while (0)

}  // namespace halvex::if_test
