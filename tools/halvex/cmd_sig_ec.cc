// The elliptic-curve schemes of `halvex sig`: ecdsa and ecnr, with keys
// from files or a named curve with hexadecimal components.
#include <memory>
#include <stdexcept>
#include <string>

#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/keys/private_key_checks.h"
#include "tools/halvex/command.h"
#include "tools/halvex/sig_schemes.h"

namespace halvex::cli {
namespace {

// Builds the signing and verifying closures for ecdsa and ecnr, which run through the same code
// and differ in the TECScheme value put into the key. A key comes whole from --key, or HexCurve
// loads a named curve and the private scalar or public point is added to it. The curve has to be
// loaded first, because decoding a point needs it. Each factory resolves key, hash and encoding
// once, and the closure it returns can then be called for any number of messages.
void HexCurve(const TSigArgs& a, TECCurve& curve) {
  const std::string oid = NamedCurveOID(a.Get("curve"));
  if (oid.empty() || !LoadNamedCurve(oid, curve)) {
    throw UsageError("unknown curve '" + a.Get("curve") + "'");
  }
}

// Copies of the returned closure share one key through the shared pointer, which keeps it alive
// after this function ends.
TSigSigner ECSigner(const TSigArgs& a, TECScheme scheme) {
  auto key = std::make_shared<TECPrivateKey>();
  if (a.Has("key")) {
    LoadECPrivateKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexCurve(a, key->Curve);
    key->S = SigHexInteger(a, "scalar");
  }
  key->Scheme = scheme;
  // Runs for file keys and components alike, before the closure is made, so an unusable scalar or
  // curve is refused before any message is signed.
  RequireUsableKey(ECPrivateKeyProblem(*key));
  const THashAlgorithm hash = a.Hash();
  const bool der = SigDerEncoding(a);
  // Both schemes need a fresh random value for each signature, so the source is made ready before
  // the closure can be called.
  EnsureRandomSource();
  return [key, hash, der](std::string_view message) {
    // Sized from the group order N, not the field: two integers of N's length and 8 octets for DER
    // framing. For a 256-bit N this gives 2 * 32 + 8 = 72 octets, the most such a DER signature
    // takes. For a 521-bit N it gives 2 * 66 + 8 = 140.
    std::string sig(2 * ((MPMSB(key->Curve.N) + 7) / 8) + 8, '\0');
    const std::size_t n = ECSSASignatureGeneration(*key, message.data(), message.size(), sig.size(),
                                                   sig.data(), der, hash);
    // The raw form and most DER signatures are shorter than the buffer, so the unused tail is
    // dropped.
    sig.resize(n);
    return sig;
  };
}

// With components, the point arrives as one octet string and is decoded into W, unlike the plain
// integer the signer reads.
TSigVerifier ECVerifier(const TSigArgs& a, TECScheme scheme) {
  auto key = std::make_shared<TECPublicKey>();
  if (a.Has("key")) {
    LoadECPublicKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexCurve(a, key->Curve);
    const std::string point = a.GetHex("point");
    // The length is passed along because the decoded octets may include zeros. A false result
    // stops here, before a key with an unset W can reach the verifier.
    if (!ECOctetsToPoint(point.data(), point.size(), key->Curve, key->W)) {
      throw std::runtime_error("--point is not a point of curve " + a.Get("curve"));
    }
  }
  key->Scheme = scheme;
  const THashAlgorithm hash = a.Hash();
  const bool der = SigDerEncoding(a);
  return [key, hash, der](std::string_view message, std::string_view sig) {
    return ECSSASignatureVerification(*key, message.data(), message.size(), hash, der, sig.size(),
                                      sig.data());
  };
}

const char kECHelp[] =
    "    --key FILE             EC key (SEC1 EC PRIVATE KEY, PKCS #8, SubjectPublicKeyInfo)\n"
    "    --curve NAME           prime192v1..v3, P-224, prime239v1..v3, prime256v1, P-384,\n"
    "                           P-521 (also P-192, P-256, secp224r1 ... secp521r1, OIDs)\n"
    "    --point HEX            public point in X9.62 form (verify)\n"
    "    --scalar HEX           private scalar (sign)\n"
    "    --encoding der|raw     signature format (default der)\n";

// "point" and "scalar" are both allowed for either action; the factory called reads the one it
// needs.
HALVEX_SIG_SCHEME(TSigScheme{"ecdsa",
                             "ECDSA (EMSA1 to bits(N))",
                             kECHelp,
                             {"encoding", "curve", "point", "scalar"},
                             {},
                             [](const TSigArgs& a) { return ECSigner(a, ecDSA); },
                             [](const TSigArgs& a) { return ECVerifier(a, ecDSA); }});

// Takes the same keys and options as ecdsa; ecNR alone selects the other algorithm, so a signature
// made under one name has to be checked under that name.
HALVEX_SIG_SCHEME(TSigScheme{"ecnr",
                             "EC Nyberg-Rueppel (EMSA1 to bits(N) - 1)",
                             kECHelp,
                             {"encoding", "curve", "point", "scalar"},
                             {},
                             [](const TSigArgs& a) { return ECSigner(a, ecNR); },
                             [](const TSigArgs& a) { return ECVerifier(a, ecNR); }});

}  // namespace
}  // namespace halvex::cli
