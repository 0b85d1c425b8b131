// The discrete-log and elliptic-curve schemes of `halvex sig`: dsa, nr,
// ecdsa and ecnr, with keys from files or hexadecimal components.
#include <memory>
#include <stdexcept>
#include <string>

#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "tools/halvex/command.h"
#include "tools/halvex/key_files.h"
#include "tools/halvex/sig_schemes.h"

namespace halvex::cli {
namespace {

bool DerEncoding(const TSigArgs& a) {
  const std::string e = a.GetOr("encoding", "der");
  if (e != "der" && e != "raw") throw UsageError("--encoding must be der or raw");
  return e == "der";
}

MPInt HexInt(const TSigArgs& a, const std::string& name) {
  const std::string bytes = a.GetHex(name);
  MPInt x;
  OctetsToMPInt(x.ref(), bytes.data(), bytes.size());
  if (!x) x.reset(IntToMPInt(0));
  return x;
}

// ---- DSA and NR ----------------------------------------------------------

void HexParams(const TSigArgs& a, TDLDomainParameters& p) {
  p.P = HexInt(a, "p");
  p.Q = HexInt(a, "q");
  p.G = HexInt(a, "g");
}

TSigSigner DLSigner(const TSigArgs& a, TDLScheme scheme) {
  auto key = std::make_shared<TDLPrivateKey>();
  if (a.Has("key")) {
    LoadDLPrivateKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexParams(a, key->Params);
    key->X = HexInt(a, "x");
  }
  key->Scheme = scheme;
  if (MPIsZero(key->Params.Q) || MPIsZero(key->Params.P))
    throw UsageError("P and Q must be non-zero");
  const THashAlgorithm hash = a.Hash();
  const bool der = DerEncoding(a);
  EnsureRandomSource();
  return [key, hash, der](std::string_view message) {
    std::string sig(2 * ((MPMSB(key->Params.Q) + 7) / 8) + 8, '\0');
    const std::size_t n = DLSSASignatureGeneration(*key, message.data(), message.size(), sig.size(),
                                                   sig.data(), der, hash);
    sig.resize(n);
    return sig;
  };
}

TSigVerifier DLVerifier(const TSigArgs& a, TDLScheme scheme) {
  auto key = std::make_shared<TDLPublicKey>();
  if (a.Has("key")) {
    LoadDLPublicKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexParams(a, key->Params);
    key->Y = HexInt(a, "y");
  }
  key->Scheme = scheme;
  const THashAlgorithm hash = a.Hash();
  const bool der = DerEncoding(a);
  return [key, hash, der](std::string_view message, std::string_view sig) {
    return DLSSASignatureVerification(*key, message.data(), message.size(), hash, der, sig.size(),
                                      sig.data());
  };
}

const char kDLHelp[] =
    "    --key FILE             DSA key (PKCS #8, SubjectPublicKeyInfo, DSA PRIVATE KEY)\n"
    "    --p HEX --q HEX --g HEX  domain parameters, with --y HEX (verify) or --x HEX (sign)\n"
    "    --encoding der|raw     signature format (default der)\n";

HALVEX_SIG_SCHEME(TSigScheme{"dsa",
                             "DSA (FIPS 186: the digest's leftmost bits of Q's length)",
                             kDLHelp,
                             {"encoding", "p", "q", "g", "y", "x"},
                             {},
                             [](const TSigArgs& a) { return DLSigner(a, dlDSAEMSA1); },
                             [](const TSigArgs& a) { return DLVerifier(a, dlDSAEMSA1); }});

HALVEX_SIG_SCHEME(TSigScheme{"nr",
                             "Nyberg-Rueppel over a DSA group (EMSA1 to bits(Q) - 1)",
                             kDLHelp,
                             {"encoding", "p", "q", "g", "y", "x"},
                             {},
                             [](const TSigArgs& a) { return DLSigner(a, dlNR); },
                             [](const TSigArgs& a) { return DLVerifier(a, dlNR); }});

// ---- ECDSA and ECNR --------------------------------------------------------

void HexCurve(const TSigArgs& a, TECCurve& curve) {
  const std::string oid = NamedCurveOID(a.Get("curve"));
  if (oid.empty() || !LoadNamedCurve(oid, curve)) {
    throw UsageError("unknown curve '" + a.Get("curve") + "'");
  }
}

TSigSigner ECSigner(const TSigArgs& a, TECScheme scheme) {
  auto key = std::make_shared<TECPrivateKey>();
  if (a.Has("key")) {
    LoadECPrivateKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexCurve(a, key->Curve);
    key->S = HexInt(a, "scalar");
  }
  key->Scheme = scheme;
  const THashAlgorithm hash = a.Hash();
  const bool der = DerEncoding(a);
  EnsureRandomSource();
  return [key, hash, der](std::string_view message) {
    std::string sig(2 * ((MPMSB(key->Curve.N) + 7) / 8) + 8, '\0');
    const std::size_t n = ECSSASignatureGeneration(*key, message.data(), message.size(), sig.size(),
                                                   sig.data(), der, hash);
    sig.resize(n);
    return sig;
  };
}

TSigVerifier ECVerifier(const TSigArgs& a, TECScheme scheme) {
  auto key = std::make_shared<TECPublicKey>();
  if (a.Has("key")) {
    LoadECPublicKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexCurve(a, key->Curve);
    const std::string point = a.GetHex("point");
    if (!ECOctetsToPoint(point.data(), point.size(), key->Curve, key->W)) {
      throw std::runtime_error("--point is not a point of curve " + a.Get("curve"));
    }
  }
  key->Scheme = scheme;
  const THashAlgorithm hash = a.Hash();
  const bool der = DerEncoding(a);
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

HALVEX_SIG_SCHEME(TSigScheme{"ecdsa",
                             "ECDSA (EMSA1 to bits(N))",
                             kECHelp,
                             {"encoding", "curve", "point", "scalar"},
                             {},
                             [](const TSigArgs& a) { return ECSigner(a, ecDSA); },
                             [](const TSigArgs& a) { return ECVerifier(a, ecDSA); }});

HALVEX_SIG_SCHEME(TSigScheme{"ecnr",
                             "EC Nyberg-Rueppel (EMSA1 to bits(N) - 1)",
                             kECHelp,
                             {"encoding", "curve", "point", "scalar"},
                             {},
                             [](const TSigArgs& a) { return ECSigner(a, ecNR); },
                             [](const TSigArgs& a) { return ECVerifier(a, ecNR); }});

}  // namespace
}  // namespace halvex::cli
