// The discrete-log schemes of `halvex sig`: dsa and nr, with keys from
// files or hexadecimal components.
#include <memory>
#include <stdexcept>
#include <string>

#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/keys/private_key_checks.h"
#include "tools/halvex/command.h"
#include "tools/halvex/sig_schemes.h"

namespace halvex::cli {
namespace {

// Builds the signing and verifying closures for dsa and nr, which share all their code and differ
// only in the TDLScheme value stored in the key. DLSigner and DLVerifier take the key from --key
// or from components, where HexParams fills in the P, Q and G that both kinds of key need. They
// then read the hash and encoding, so bad arguments show up before the closure exists. The
// registrations at the end bind each scheme name to its two factories.
void HexParams(const TSigArgs& a, TDLDomainParameters& p) {
  p.P = SigHexInteger(a, "p");
  p.Q = SigHexInteger(a, "q");
  p.G = SigHexInteger(a, "g");
}

// The closure holds the key through a shared pointer, so copies of it share one key that outlives
// this call.
TSigSigner DLSigner(const TSigArgs& a, TDLScheme scheme) {
  auto key = std::make_shared<TDLPrivateKey>();
  if (a.Has("key")) {
    LoadDLPrivateKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexParams(a, key->Params);
    key->X = SigHexInteger(a, "x");
  }
  // Set after loading on both paths, so that the scheme asked for on the command line is the one
  // in force.
  key->Scheme = scheme;
  RequireUsableKey(DLPrivateKeyProblem(*key));
  const THashAlgorithm hash = a.Hash();
  const bool der = SigDerEncoding(a);
  EnsureRandomSource();
  return [key, hash, der](std::string_view message) {
    // Room for two integers below Q plus 8 octets of DER framing. With a 160-bit Q that is 2 * 20
    // + 8 = 48: two for the SEQUENCE header, two for each INTEGER header and one possible leading
    // zero in each.
    std::string sig(2 * ((MPMSB(key->Params.Q) + 7) / 8) + 8, '\0');
    const std::size_t n = DLSSASignatureGeneration(*key, message.data(), message.size(), sig.size(),
                                                   sig.data(), der, hash);
    // A DER signature varies in length with its integers, so the buffer is cut to what was
    // written.
    sig.resize(n);
    return sig;
  };
}

// Takes Y where the signer takes X. No random source is set up, since verification draws no random
// numbers.
TSigVerifier DLVerifier(const TSigArgs& a, TDLScheme scheme) {
  auto key = std::make_shared<TDLPublicKey>();
  if (a.Has("key")) {
    LoadDLPublicKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    HexParams(a, key->Params);
    key->Y = SigHexInteger(a, "y");
  }
  key->Scheme = scheme;
  const THashAlgorithm hash = a.Hash();
  const bool der = SigDerEncoding(a);
  return [key, hash, der](std::string_view message, std::string_view sig) {
    return DLSSASignatureVerification(*key, message.data(), message.size(), hash, der, sig.size(),
                                      sig.data());
  };
}

const char kDLHelp[] =
    "    --key FILE             DSA key (PKCS #8, SubjectPublicKeyInfo, DSA PRIVATE KEY)\n"
    "    --p HEX --q HEX --g HEX  domain parameters, with --y HEX (verify) or --x HEX (sign)\n"
    "    --encoding der|raw     signature format (default der)\n";

// The list allows both x and y for either action; DLSigner or DLVerifier decides which one it
// reads. The empty list means no switches of its own.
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

}  // namespace
}  // namespace halvex::cli
