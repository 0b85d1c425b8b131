// The RSA and Rabin-Williams schemes of `halvex sig`: pkcs1 (PKCS #1 v1.5),
// pkcs1-md5sha1 (the same block over MD5 || SHA-1), pss (EMSA4) and x931
// (EMSA2 with the min(t, N - t) signature), with keys from files or
// hexadecimal components; --rw selects Rabin-Williams for pss and x931.
#include <memory>
#include <string>

#include "toolkit/mp/if/if.h"
#include "toolkit/mp/if/if_rsassa.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/keys/private_key_checks.h"
#include "tools/halvex/command.h"
#include "tools/halvex/sig_schemes.h"

namespace halvex::cli {
namespace {

// The encoding and key scheme a --scheme name stands for.
struct TIFChoice {
  TIFEncoding Encoding;
  TIFScheme Scheme;
};

TIFChoice Choose(const TSigArgs& a, TIFEncoding encoding) {
  const bool rw = a.Switch("rw");
  if (a.Switch("standard") && rw) throw UsageError("--standard is for RSA keys, not with --rw");
  switch (encoding) {
    case ieEMSA3:
    case ieEMSA3MD5SHA1:
      if (rw) throw UsageError("--rw works with the pss and x931 schemes only");
      return {encoding, ifRSA1};
    case ieEMSA2:
      if (!IsX931Hash(a.Hash())) throw UsageError("x931 takes --hash sha1 or ripemd160");
      return {encoding, rw ? ifRW : ifRSA2};
    case ieEMSA4: return {encoding, rw ? ifRW : ifRSA1};
  }
  throw UsageError("unknown encoding");
}

// pkcs1-md5sha1 fixes its own digests, so --hash may be left out there.
THashAlgorithm SchemeHash(const TSigArgs& a, TIFEncoding encoding) {
  if (encoding == ieEMSA3MD5SHA1 && !a.Has("hash")) return haSHA1;
  return a.Hash();
}

// MGF1's digest: --mgf-hash, else the message digest.
THashAlgorithm MGFHash(const TSigArgs& a, THashAlgorithm message_hash) {
  if (!a.Has("mgf-hash")) return message_hash;
  THashAlgorithm hash;
  if (!ParseHashName(a.Get("mgf-hash"), hash)) {
    throw UsageError("unknown hash '" + a.Get("mgf-hash") + "'");
  }
  return hash;
}

bool HasAll(const TSigArgs& a, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (!a.Has(n)) return false;
  }
  return true;
}

// The public exponent of a key given as components: --e, which the
// factored forms need (each signature is checked with it before it is
// written), 2 for Rabin-Williams when left out.
void ReadPublicExponent(const TSigArgs& a, TIFPrivateKey& key) {
  if (a.Has("e")) {
    key.E = SigHexInteger(a, "e");
  } else if (a.Switch("rw")) {
    key.E.reset(IntToMPInt(2));
  } else if (key.Representation != krModExp) {
    throw UsageError("--e is needed with --p and --q: every signature is checked with it");
  }
}

// The private key from --key, or from the components: --p --q --dp --dq
// --qinv (CRT), --p --q --d (primes) or --n --d, each with --e; --n and --d
// given beside the CRT values are checked against them. Refuses a key
// whose values disagree, as the key-file reader does.
void ReadPrivateKey(const TSigArgs& a, TIFPrivateKey& key) {
  if (a.Has("key")) {
    LoadIFPrivateKey(ReadKeyFile(ReadInput(a.Get("key"))), key);
    return;
  }
  if (HasAll(a, {"p", "q", "dp", "dq", "qinv"})) {
    key.Representation = krCRT;
    key.DP = SigHexInteger(a, "dp");
    key.DQ = SigHexInteger(a, "dq");
    key.QInv = SigHexInteger(a, "qinv");
  } else if (HasAll(a, {"p", "q", "d"})) {
    key.Representation = krPrimes;
  } else {
    key.Representation = krModExp;
    key.N = SigHexInteger(a, "n");
  }
  if (key.Representation != krModExp) {
    key.P = SigHexInteger(a, "p");
    key.Q = SigHexInteger(a, "q");
    if (a.Has("n")) key.N = SigHexInteger(a, "n");
  }
  if (key.Representation != krCRT || a.Has("d")) key.D = SigHexInteger(a, "d");
  ReadPublicExponent(a, key);
  RequireUsableKey(IFPrivateKeyProblem(key));
}

const char* EncodingName(TIFEncoding encoding) {
  switch (encoding) {
    case ieEMSA2: return "x931";
    case ieEMSA3: return "pkcs1";
    case ieEMSA3MD5SHA1: return "pkcs1-md5sha1";
    case ieEMSA4: return "pss";
  }
  return "?";
}

// The smallest modulus, in bits, that the encoding of a digest of this hash
// fits (the bounds of EMSA2, EMSA3 and EMSR3: emBits = modulus bits - 1).
std::uint32_t ModulusBitsNeeded(TIFEncoding encoding, THashAlgorithm hash, bool standard) {
  const THashClass* c = HashClassOf(hash);
  const std::uint32_t h = c == nullptr ? 0 : static_cast<std::uint32_t>(c->DigestSize());
  switch (encoding) {
    case ieEMSA2: return 192;
    case ieEMSA3MD5SHA1: return 36 * 8 + 81;
    case ieEMSA3: {
      const std::uint32_t prefix =
          standard       ? static_cast<std::uint32_t>(PKCS1DigestInfo(hash, "").size())
          : c == nullptr ? 0
                         : static_cast<std::uint32_t>(c->DigestInfoPrefixLength());
      return 8 * (h + prefix) + 81;
    }
    case ieEMSA4: return 8 * (2 * h) + (!standard && IsX931Hash(hash) ? 18 : 10);
  }
  return 0;
}

// A key too small for the digest would fail an internal check with nothing
// but "Assertion failure": say what is wrong instead.
void CheckKeySize(std::uint32_t bits, TIFEncoding encoding, THashAlgorithm hash, bool standard,
                  const TSigArgs& a) {
  const std::uint32_t needed = ModulusBitsNeeded(encoding, hash, standard);
  if (encoding == ieEMSA2 && (bits < needed || bits % 8 != 0)) {
    throw std::runtime_error(
        "x931 takes a modulus of at least 192 bits and a whole number of "
        "octets; this key has " +
        std::to_string(bits) + " bits");
  }
  if (bits >= needed) return;
  const std::string with = encoding == ieEMSA3MD5SHA1 ? std::string() : " with " + a.Get("hash");
  throw std::runtime_error("a " + std::to_string(bits) + "-bit key is too small for " +
                           EncodingName(encoding) + with + ": it needs at least " +
                           std::to_string(needed) + " bits (a larger key, or a shorter hash)");
}

TSigSigner Signer(const TSigArgs& a, TIFEncoding encoding) {
  const TIFChoice choice = Choose(a, encoding);
  auto key = std::make_shared<TIFPrivateKey>();
  ReadPrivateKey(a, *key);
  key->Scheme = choice.Scheme;
  const THashAlgorithm hash = SchemeHash(a, choice.Encoding), mgf_hash = MGFHash(a, hash);
  const bool standard = a.Switch("standard");
  CheckKeySize(IFModulusBits(*key), choice.Encoding, hash, standard, a);
  if (choice.Encoding == ieEMSA4) EnsureRandomSource();
  return [key, choice, hash, mgf_hash, standard](std::string_view message) {
    const std::size_t k = (IFModulusBits(*key) + 7) / 8;
    std::string sig(k, '\0');
    if (standard && choice.Encoding == ieEMSA4) {
      const TPSSParameters pss{hash, mgf_hash,
                               static_cast<std::size_t>(HashClassOf(hash)->DigestSize())};
      sig.resize(RSASSAPSSSign(*key, message.data(), message.size(), pss, sig.size(), sig.data()));
    } else if (standard) {
      sig.resize(
          RSASSAPKCS1Sign(*key, message.data(), message.size(), hash, sig.size(), sig.data()));
    } else {
      sig.resize(IFSSASignatureGeneration(*key, message.data(), message.size(), sig.size(),
                                          sig.data(), choice.Encoding, mgf_hash, hash));
    }
    // The toolkit's own forms leave out leading zero octets; PKCS #1
    // (RFC 8017 8.1.1, 8.2.1) and X9.31 signatures are octet strings of
    // the modulus length, which other tools insist on.
    sig.insert(0, k - sig.size(), '\0');
    return sig;
  };
}

TSigVerifier Verifier(const TSigArgs& a, TIFEncoding encoding) {
  const TIFChoice choice = Choose(a, encoding);
  auto key = std::make_shared<TIFPublicKey>();
  if (a.Has("key")) {
    LoadIFPublicKey(ReadKeyFile(ReadInput(a.Get("key"))), *key);
  } else {
    key->N = SigHexInteger(a, "n");
    key->E = SigHexInteger(a, "e");
  }
  key->Scheme = choice.Scheme;
  const THashAlgorithm hash = SchemeHash(a, choice.Encoding), mgf_hash = MGFHash(a, hash);
  const bool standard = a.Switch("standard");
  return [key, choice, hash, mgf_hash, standard](std::string_view message, std::string_view sig) {
    if (standard && choice.Encoding == ieEMSA4) {
      const TPSSParameters pss{hash, mgf_hash,
                               static_cast<std::size_t>(HashClassOf(hash)->DigestSize())};
      return RSASSAPSSVerify(*key, message.data(), message.size(), pss, sig.size(), sig.data());
    }
    if (standard) {
      return RSASSAPKCS1Verify(*key, message.data(), message.size(), hash, sig.size(), sig.data());
    }
    return IFSSASignatureVerification(*key, message.data(), message.size(), choice.Encoding,
                                      mgf_hash, hash, sig.size(), sig.data());
  };
}

// What may explain an invalid pkcs1 or pss signature made by another tool.
std::string PKCS1Hint(const TSigArgs& a) {
  if (a.Switch("standard") || a.Hash() != haSHA224) return {};
  return "with sha224 the toolkit's PKCS #1 form has no DigestInfo; --standard checks the "
         "RFC 8017 form other tools write";
}

std::string PSSHint(const TSigArgs& a) {
  const THashAlgorithm hash = a.Hash();
  std::string hint = "PSS here takes a salt as long as the digest (" +
                     std::to_string(HashClassOf(hash)->DigestSize()) +
                     " octets); openssl dgst signs with the longest salt that fits unless given "
                     "-sigopt rsa_pss_saltlen:digest";
  if (!a.Switch("standard") && IsX931Hash(hash)) {
    hint += "; and with " + a.Get("hash") +
            " the toolkit's PSS ends in the trailer 33 CC / 31 CC, --standard checks the BC "
            "form other tools write";
  }
  return hint;
}

const char kIFHelp[] =
    "    --key FILE             RSA key (PKCS #1, PKCS #8, SubjectPublicKeyInfo; PEM or DER)\n"
    "    --n HEX --e HEX        public key (verify)\n"
    "    --p --q --dp --dq --qinv HEX, --p --q --d HEX or --n --d HEX  private key (sign),\n"
    "                           with --e HEX (2 when left out with --rw): every\n"
    "                           signature is checked with it before it is written\n";
const char kRWHelp[] = "    --rw                   Rabin-Williams (even E) in place of RSA\n";
const char kStandardHelp[] =
    "    --standard             the RFC 8017 form other tools read (see halvex sig --help)\n";

const std::vector<std::string> kIFOptions = {"mgf-hash", "n",  "e",  "d",   "p",
                                             "q",        "dp", "dq", "qinv"};

HALVEX_SIG_SCHEME(TSigScheme{
    "pkcs1",
    "RSASSA-PKCS1-v1_5 (EMSA3: DigestInfo of the hash, none for sha224 unless --standard)",
    std::string(kIFHelp) + kStandardHelp,
    kIFOptions,
    {"rw", "standard"},
    [](const TSigArgs& a) { return Signer(a, ieEMSA3); },
    [](const TSigArgs& a) { return Verifier(a, ieEMSA3); },
    /*TakesHash=*/true,
    PKCS1Hint});

HALVEX_SIG_SCHEME(TSigScheme{"pkcs1-md5sha1",
                             "PKCS #1 v1.5 block over MD5 || SHA-1, no DigestInfo (no --hash)",
                             kIFHelp,
                             kIFOptions,
                             {"rw"},
                             [](const TSigArgs& a) { return Signer(a, ieEMSA3MD5SHA1); },
                             [](const TSigArgs& a) { return Verifier(a, ieEMSA3MD5SHA1); },
                             /*TakesHash=*/false});

HALVEX_SIG_SCHEME(TSigScheme{
    "pss",
    "RSASSA-PSS (EMSA4: salt = digest length; SHA-1/RIPEMD-160 end in 33 CC / 31 CC unless "
    "--standard)",
    std::string(kIFHelp) + "    --mgf-hash HASH        MGF1 digest (default --hash)\n" + kRWHelp +
        kStandardHelp,
    kIFOptions,
    {"rw", "standard"},
    [](const TSigArgs& a) { return Signer(a, ieEMSA4); },
    [](const TSigArgs& a) { return Verifier(a, ieEMSA4); },
    /*TakesHash=*/true,
    PSSHint});

HALVEX_SIG_SCHEME(TSigScheme{"x931",
                             "ANSI X9.31 (EMSA2, sha1 or ripemd160, signature min(t, N - t))",
                             std::string(kIFHelp) + kRWHelp,
                             kIFOptions,
                             {"rw"},
                             [](const TSigArgs& a) { return Signer(a, ieEMSA2); },
                             [](const TSigArgs& a) { return Verifier(a, ieEMSA2); }});

}  // namespace
}  // namespace halvex::cli
