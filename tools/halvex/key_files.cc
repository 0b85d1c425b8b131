/*
 * Turns the bytes of a key file into EC, DSA or RSA key structures, in two stages. ReadKeyFile
 * strips any PEM armour, recognises the container and fills a TKeyFile with the algorithm OID, the
 * parameters and the inner key, both still as DER. The loader for the key family then checks the
 * OID and decodes that DER. A public loader given a private file hands it to the private loader,
 * which fills the public half through its last argument. Bad input ends in a thrown error, by
 * which time the caller's key may be partly filled.
 */
#include "tools/halvex/key_files.h"

#include <stdexcept>
#include <vector>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/wipe.h"

namespace halvex::cli {

namespace {

constexpr const char* kOidPrimeField = "1.2.840.10045.1.1";

[[noreturn]] void Bad(const std::string& why) { throw std::runtime_error("key file: " + why); }

// The input must be exactly one DER element. Decoder exceptions are rethrown through Bad, so the
// caller sees them as key file errors.
ASN1Ref Decode(std::string_view der) {
  InitASN1();  // the node pool; repeated calls do nothing
  ASN1Ref node = ASN1Ref::Create();
  std::int64_t used = 0;
  try {
    used = ASN1FromString(der, node);
  } catch (const std::exception& e) {
    Bad(std::string("malformed DER (") + e.what() + ")");
  }
  if (used != static_cast<std::int64_t>(der.size())) Bad("trailing bytes after the key");
  return node;
}

// Accepts null and answers false, which lets callers test Item's result without checking it first.
bool Is(const TASN1Struct* n, std::uint32_t tag) {
  return n != nullptr && n->Cls() == kClsUniversal && n->Tag() == tag;
}

// Gives -1 for null and for a primitive node, which sets them apart from an empty constructed one
// with 0.
std::int32_t Count(const TASN1Struct* n) {
  return n != nullptr && n->Constructed() ? n->ItemCount() : -1;
}

// An index past the end, a null parent or a primitive parent gives null. Nested checks such as
// Is(Item(n, 1), tag) therefore need no count check before them.
TASN1Struct* Item(const TASN1Struct* n, std::int32_t i) {
  return i < Count(n) ? n->Items(i) : nullptr;
}

// A non-negative INTEGER's value.
MPInt Integer(TASN1Struct* n, const char* what) {
  if (!Is(n, kTagInteger) || n->Constructed() || n->Length() < 1)
    Bad(std::string(what) + " is not an INTEGER");
  const std::string_view v = n->ContentView();
  // DER integers are two's complement, so a set top bit in the first octet means a negative
  // number. The value 128 is encoded as 00 80 and passes.
  if (static_cast<unsigned char>(v[0]) >= 0x80) Bad(std::string(what) + " is negative");
  MPInt x;
  Base256ToMPInt(x.ref(), v);
  return x;
}

// Compares a single content octet, which is enough for the version numbers 0 and 1 it is used for.
bool IntegerIs(TASN1Struct* n, int value) {
  if (!Is(n, kTagInteger) || n->Constructed() || n->Length() != 1) return false;
  return static_cast<unsigned char>(n->ContentView()[0]) == value;
}

// Tests the shape of unlabelled DER: a SEQUENCE with version 1 and then an OCTET STRING. An
// exception here means "not this form", so that the next form can be tried.
bool LooksLikeSec1(std::string_view der) {
  try {
    ASN1Ref n = Decode(der);
    return Is(n.get(), kTagSequence) && IntegerIs(Item(n.get(), 0), 1) &&
           Is(Item(n.get(), 1), kTagOctetString);
  } catch (const std::exception&) {
    return false;
  }
}

// The DSA form is six INTEGERs starting with version 0. The exact count is what separates it from
// the RSA form, which has nine.
bool LooksLikeDsaTraditional(std::string_view der) {
  try {
    ASN1Ref n = Decode(der);
    if (!Is(n.get(), kTagSequence) || Count(n.get()) != 6) return false;
    for (std::int32_t i = 0; i < 6; ++i) {
      if (!Is(Item(n.get(), i), kTagInteger)) return false;
    }
    return IntegerIs(Item(n.get(), 0), 0);
  } catch (const std::exception&) {
    return false;
  }
}

// PKCS #1 RSAPrivateKey: version 0 and eight INTEGERs.
bool LooksLikeRsaTraditional(std::string_view der) {
  try {
    ASN1Ref n = Decode(der);
    if (!Is(n.get(), kTagSequence) || Count(n.get()) != 9) return false;
    for (std::int32_t i = 0; i < 9; ++i) {
      if (!Is(Item(n.get(), i), kTagInteger)) return false;
    }
    return IntegerIs(Item(n.get(), 0), 0);
  } catch (const std::exception&) {
    return false;
  }
}

// The traditional per-algorithm forms; key families add theirs here.
const TTraditionalForm kTraditionalForms[] = {
    {"EC PRIVATE KEY", kOidEcPublicKey, true, &LooksLikeSec1},
    {"DSA PRIVATE KEY", kOidDsa, true, &LooksLikeDsaTraditional},
    {"RSA PRIVATE KEY", kOidRsaEncryption, true, &LooksLikeRsaTraditional},
};

struct TPem {
  std::string Label, Der;
};

// The key block of a PEM text: the first block that is not a parameters
// block (openssl ecparam -genkey writes "EC PARAMETERS" before the key), or
// false when the input is not PEM.
bool ReadPem(std::string_view text, TPem& out) {
  // Returns with out untouched. The empty label that leaves is what tells ReadKeyFile that the
  // input was plain DER.
  if (!HasPemArmour(text)) return false;
  std::vector<PemBlock> blocks;
  try {
    blocks = PemDecode(text);
  } catch (const EPemError& e) {
    Bad(e.what());
  }
  PemBlock* key = nullptr;
  for (PemBlock& block : blocks) {
    const std::string& label = block.label;
    // 11 is the length of " PARAMETERS". In "EC PARAMETERS", 13 characters long, the comparison
    // starts at index 2. The size test comes first because a shorter label would make the
    // subtraction wrap around.
    if (label.size() < 11 || label.compare(label.size() - 11, 11, " PARAMETERS") != 0) {
      key = &block;
      break;
    }
  }
  if (key == nullptr) Bad("no key block, only '" + blocks.front().label + "'");
  out.Label = key->label;
  // Encryption shows up either in the block itself or in the PKCS #8 label, so both are tested
  // before the body is used.
  if (key->Encrypted() || out.Label == "ENCRYPTED PRIVATE KEY") {
    Bad("encrypted keys are not supported (write the key without a passphrase)");
  }
  if (key->bytes.empty()) Bad("empty PEM body");
  out.Der = std::move(key->bytes);
  return true;
}

// AlgorithmIdentifier: OID and the DER of the parameters.
void ReadAlgorithm(TASN1Struct* alg, TKeyFile& out) {
  if (!Is(alg, kTagSequence) || Count(alg) < 1 || !Is(Item(alg, 0), kTagOID)) {
    Bad("malformed AlgorithmIdentifier");
  }
  out.AlgorithmOID = Item(alg, 0)->AsOIDString();
  // Keeps the full encoding, tag and length included, because the loaders decode it again as a
  // separate element. It stays empty when the algorithm has no parameters.
  if (Count(alg) > 1) out.ParametersDer = Item(alg, 1)->EncodeToString();
}

// Returns false when the outer shape differs, so that another container can be tried. Once the
// shape fits, further faults throw.
bool TrySpki(TASN1Struct* n, TKeyFile& out) {
  if (!Is(n, kTagSequence) || Count(n) != 2 || !Is(Item(n, 0), kTagSequence) ||
      !Is(Item(n, 1), kTagBitString)) {
    return false;
  }
  ReadAlgorithm(Item(n, 0), out);
  // The first content octet of a BIT STRING counts unused bits. A key is whole octets, so it must
  // be 0, and the key starts after it.
  const std::string_view bits = Item(n, 1)->ContentView();
  if (bits.empty() || bits[0] != 0) Bad("public key BIT STRING has unused bits");
  out.KeyDer = std::string(bits.substr(1));
  out.Container = TKeyContainer::kSubjectPublicKeyInfo;
  return true;
}

// The leading INTEGER separates this from SubjectPublicKeyInfo, which starts with a SEQUENCE.
// Three or more items are accepted, since optional attributes may follow the key.
bool TryPkcs8(TASN1Struct* n, TKeyFile& out) {
  if (!Is(n, kTagSequence) || Count(n) < 3 || !Is(Item(n, 0), kTagInteger) ||
      !Is(Item(n, 1), kTagSequence) || !Is(Item(n, 2), kTagOctetString)) {
    return false;
  }
  ReadAlgorithm(Item(n, 1), out);
  out.KeyDer = std::string(Item(n, 2)->ContentView());
  out.Container = TKeyContainer::kPkcs8;
  return true;
}

// A PEM label decides by itself; without one, the forms are tried in table order by their
// structure. These forms carry no AlgorithmIdentifier, so the OID comes from the table and the
// whole DER is the key.
void TryTraditional(const std::string& label, const std::string& der, TKeyFile& out) {
  for (const TTraditionalForm& form : kTraditionalForms) {
    if (label.empty() ? form.LooksLike(der) : label == form.PemLabel) {
      out.AlgorithmOID = form.AlgorithmOID;
      out.KeyDer = der;
      out.Container = TKeyContainer::kTraditional;
      return;
    }
  }
  Bad(label.empty() ? "not a key structure this program reads"
                    : "unsupported PEM block '" + label + "'");
}

void RequireAlgorithm(const TKeyFile& file, const char* oid, const char* what) {
  if (file.AlgorithmOID != oid)
    Bad(std::string("not ") + what + " (algorithm " + file.AlgorithmOID + ")");
}

// Reads the octets as an unsigned number, unlike Integer, where a set top bit means negative. An
// empty result is replaced with a real zero, so callers can calculate with it.
MPInt OctetsInt(std::string_view bytes) {
  MPInt x;
  OctetsToMPInt(x.ref(), bytes.data(), bytes.size());
  if (!x) x.reset(IntToMPInt(0));
  return x;
}

// key.Curve must be loaded first, as the octets are decoded against it.
void ReadPoint(std::string_view octets, TECPublicKey& key) {
  if (!ECOctetsToPoint(octets.data(), octets.size(), key.Curve, key.W)) {
    Bad("the public point is not on the curve");
  }
}

void DssParams(TASN1Struct* n, TDLDomainParameters& p) {
  if (!Is(n, kTagSequence) || Count(n) != 3) Bad("malformed DSA parameters");
  p.P = Integer(Item(n, 0), "P");
  p.Q = Integer(Item(n, 1), "Q");
  p.G = Integer(Item(n, 2), "G");
}

}  // namespace

TKeyFile ReadKeyFile(std::string_view bytes) {
  TPem pem;
  // The condition runs ReadPem before either branch, so pem.Der is filled by the time it is moved.
  // Input without armour is copied as it stands.
  SecureString holder(ReadPem(bytes, pem) ? std::move(pem.Der) : std::string(bytes));
  const std::string& der = holder.str();
  TKeyFile out;
  out.PemLabel = pem.Label;
  ASN1Ref node = Decode(der);
  // The two generic labels each allow one container, and a mismatch is an error. Unlabelled DER
  // tries both and then the traditional forms; a label such as "EC PRIVATE KEY" skips this block.
  if (pem.Label.empty() || pem.Label == "PUBLIC KEY" || pem.Label == "PRIVATE KEY") {
    if ((pem.Label != "PRIVATE KEY" && TrySpki(node.get(), out)) ||
        (pem.Label != "PUBLIC KEY" && TryPkcs8(node.get(), out))) {
      return out;
    }
    if (!pem.Label.empty()) Bad("malformed " + pem.Label);
  }
  TryTraditional(pem.Label, der, out);
  return out;
}

// Accepts a named curve as an OID, or explicit parameters over a prime field.
void LoadECParameters(std::string_view Der, TECCurve& Curve) {
  ASN1Ref n = Decode(Der);
  if (Is(n.get(), kTagOID)) {
    const std::string oid = n->AsOIDString();
    if (!LoadNamedCurve(oid, Curve)) Bad("unsupported named curve " + oid);
    return;
  }
  // ECParameters: version, fieldID, curve, base, order, cofactor.
  TASN1Struct* p = n.get();
  // Five items are enough because the cofactor, the sixth, is optional.
  if (!Is(p, kTagSequence) || Count(p) < 5 || !IntegerIs(Item(p, 0), 1)) {
    Bad("unsupported EC parameters");
  }
  TASN1Struct* field = Item(p, 1);
  if (!Is(field, kTagSequence) || Count(field) != 2 || !Is(Item(field, 0), kTagOID) ||
      Item(field, 0)->AsOIDString() != kOidPrimeField) {
    Bad("only prime-field curves are supported");
  }
  TASN1Struct* curve = Item(p, 2);
  if (!Is(curve, kTagSequence) || Count(curve) < 2 || !Is(Item(curve, 0), kTagOctetString) ||
      !Is(Item(curve, 1), kTagOctetString) || !Is(Item(p, 3), kTagOctetString)) {
    Bad("malformed curve parameters");
  }
  // Explicit parameters are gathered in a local curve and copied out at the end, so a failure on
  // the way leaves the caller's Curve as it was.
  TECCurve c;
  c.P = Integer(Item(field, 1), "the field prime");
  c.A = OctetsInt(Item(curve, 0)->ContentView());
  c.B = OctetsInt(Item(curve, 1)->ContentView());
  c.N = Integer(Item(p, 4), "the order");
  // A missing cofactor is taken as 1.
  c.H = Count(p) > 5 ? Integer(Item(p, 5), "the cofactor") : MPInt(IntToMPInt(1));
  const std::string_view base = Item(p, 3)->ContentView();
  try {
    TECPoint g;
    // Decoding the base point needs P, A and B, so they are set above. The point at infinity is
    // refused too, since it generates no other point.
    if (!ECOctetsToPoint(base.data(), base.size(), c, g) || ECIsInfinity(g, c)) {
      Bad("the base point is not on the curve");
    }
    ECPointCopy(g, c.G);
  } catch (const Exception& e) {
    Bad(std::string("unusable curve parameters (") + e.what() + ")");
  }
  IdentifyNamedCurve(c);  // installs the fast reduction of an equal named curve
  ECCurveCopy(c, Curve);
}

void LoadECPrivateKey(const TKeyFile& File, TECPrivateKey& Key, TECPublicKey* Public) {
  RequireAlgorithm(File, kOidEcPublicKey, "an EC key");
  if (!File.IsPrivate()) Bad("an EC private key is needed, this is a public key");
  ASN1Ref n = Decode(File.KeyDer);
  if (!Is(n.get(), kTagSequence) || !IntegerIs(Item(n.get(), 0), 1) ||
      !Is(Item(n.get(), 1), kTagOctetString)) {
    Bad("malformed ECPrivateKey");
  }
  // The curve may be named in the outer AlgorithmIdentifier or in the key's own [0] field, which
  // takes over when present. A traditional file has just the latter.
  std::string params = File.ParametersDer;
  std::string point;
  for (std::int32_t i = 2; i < Count(n.get()); ++i) {
    TASN1Struct* tagged = Item(n.get(), i);
    // Optional fields are found by context tag, [0] for the curve and [1] for the public point;
    // other items are skipped.
    if (tagged->Cls() != kClsContext || Count(tagged) != 1) continue;
    if (tagged->Tag() == 0) params = Item(tagged, 0)->EncodeToString();
    if (tagged->Tag() == 1 && Is(Item(tagged, 0), kTagBitString)) {
      const std::string_view bits = Item(tagged, 0)->ContentView();
      if (!bits.empty()) point = std::string(bits.substr(1));
    }
  }
  if (params.empty()) Bad("the EC key names no curve");
  LoadECParameters(params, Key.Curve);
  Key.S = OctetsInt(Item(n.get(), 1)->ContentView());
  // A usable scalar lies between 1 and N - 1. With an order of 7, for example, 1 to 6 pass while 0
  // and 7 are refused.
  if (MPIsZero(Key.S) || MPCompare(Key.S, Key.Curve.N) >= 0)
    Bad("the private scalar is out of range");
  if (Public != nullptr) {
    // The curve goes first because ReadPoint decodes against it. Without a stored point, the
    // public one is computed as S times the base point.
    ECCurveCopy(Key.Curve, Public->Curve);
    if (!point.empty()) {
      ReadPoint(point, *Public);
    } else {
      ECScalarMul(Key.S, Key.Curve.G, Key.Curve, Public->W);
    }
  }
}

void LoadECPublicKey(const TKeyFile& File, TECPublicKey& Key) {
  if (File.IsPrivate()) {
    // The private half is needed just for the call; the result arrives through the second
    // argument.
    TECPrivateKey priv;
    LoadECPrivateKey(File, priv, &Key);
    return;
  }
  RequireAlgorithm(File, kOidEcPublicKey, "an EC key");
  if (File.ParametersDer.empty()) Bad("the EC key names no curve");
  LoadECParameters(File.ParametersDer, Key.Curve);
  ReadPoint(File.KeyDer, Key);
}

void LoadDLPrivateKey(const TKeyFile& File, TDLPrivateKey& Key, TDLPublicKey* Public) {
  RequireAlgorithm(File, kOidDsa, "a DSA key");
  if (!File.IsPrivate()) Bad("a DSA private key is needed, this is a public key");
  // Stays empty on the PKCS #8 path, which stores no public value; the test further down relies on
  // that.
  MPInt y;
  if (File.Container == TKeyContainer::kTraditional) {
    ASN1Ref n = Decode(File.KeyDer);
    if (!Is(n.get(), kTagSequence) || Count(n.get()) != 6) Bad("malformed DSA private key");
    Key.Params.P = Integer(Item(n.get(), 1), "P");
    Key.Params.Q = Integer(Item(n.get(), 2), "Q");
    Key.Params.G = Integer(Item(n.get(), 3), "G");
    y = Integer(Item(n.get(), 4), "Y");
    Key.X = Integer(Item(n.get(), 5), "X");
  } else {
    // In PKCS #8 the domain parameters sit in the AlgorithmIdentifier and the key is a lone
    // INTEGER, X, whereas the traditional form has all of them in one SEQUENCE.
    if (File.ParametersDer.empty()) Bad("the DSA key has no parameters");
    ASN1Ref params = Decode(File.ParametersDer);
    DssParams(params.get(), Key.Params);
    ASN1Ref x = Decode(File.KeyDer);
    Key.X = Integer(x.get(), "X");
  }
  if (Public != nullptr) {
    DLDomainParametersCopy(Key.Params, Public->Params);
    if (y) {
      Public->Y = std::move(y);
    } else {
      // The public value is G to the power X modulo P. With P = 23, G = 4 and X = 3 it is 64 mod
      // 23 = 18.
      MPMontExpMod(Key.Params.G, Key.X, Key.Params.P, Public->Y.ref());
    }
  }
}

void LoadDLPublicKey(const TKeyFile& File, TDLPublicKey& Key) {
  if (File.IsPrivate()) {
    TDLPrivateKey priv;
    LoadDLPrivateKey(File, priv, &Key);
    return;
  }
  RequireAlgorithm(File, kOidDsa, "a DSA key");
  // Y has no meaning without P, Q and G, so a key that leaves its parameters out is refused.
  if (File.ParametersDer.empty()) Bad("the DSA key has no parameters");
  ASN1Ref params = Decode(File.ParametersDer);
  DssParams(params.get(), Key.Params);
  ASN1Ref y = Decode(File.KeyDer);
  Key.Y = Integer(y.get(), "Y");
}

// One path serves both containers, because PKCS #8 wraps the same RSAPrivateKey structure that the
// traditional form stores directly.
void LoadIFPrivateKey(const TKeyFile& File, TIFPrivateKey& Key, TIFPublicKey* Public) {
  RequireAlgorithm(File, kOidRsaEncryption, "an RSA key");
  if (!File.IsPrivate()) Bad("an RSA private key is needed, this is a public key");
  ASN1Ref n = Decode(File.KeyDer);
  if (!Is(n.get(), kTagSequence) || Count(n.get()) < 9) Bad("malformed RSAPrivateKey");
  // Version 0 marks a key with two primes; multi-prime keys use version 1 and carry extra items
  // that are not read here.
  if (!IntegerIs(Item(n.get(), 0), 0)) Bad("only two-prime RSA keys are supported");
  Key.Representation = krCRT;
  Key.N = Integer(Item(n.get(), 1), "the modulus");
  MPInt e = Integer(Item(n.get(), 2), "the public exponent");
  Key.D = Integer(Item(n.get(), 3), "the private exponent");
  Key.P = Integer(Item(n.get(), 4), "P");
  Key.Q = Integer(Item(n.get(), 5), "Q");
  Key.DP = Integer(Item(n.get(), 6), "DP");
  Key.DQ = Integer(Item(n.get(), 7), "DQ");
  Key.QInv = Integer(Item(n.get(), 8), "QInv");
  // Confirms that the primes belong to the modulus: P = 3 and Q = 11 require N = 33. A zero
  // modulus is refused separately, since a zero prime would make the products agree.
  MPInt pq;
  MPMul2(Key.P, Key.Q, pq.ref());
  if (MPIsZero(Key.N) || MPCompare(pq, Key.N) != 0)
    Bad("the primes do not multiply to the modulus");
  if (Public != nullptr) {
    // The modulus is copied because Key keeps its own, while the exponent is moved, as the private
    // key does not store it here.
    Public->N.reset(MPCopy(Key.N));
    Public->E = std::move(e);
  }
}

void LoadIFPublicKey(const TKeyFile& File, TIFPublicKey& Key) {
  if (File.IsPrivate()) {
    TIFPrivateKey priv;
    LoadIFPrivateKey(File, priv, &Key);
    return;
  }
  RequireAlgorithm(File, kOidRsaEncryption, "an RSA key");
  // The BIT STRING of an RSA public key holds another DER structure, a SEQUENCE of modulus and
  // exponent, so it is decoded once more.
  ASN1Ref n = Decode(File.KeyDer);
  if (!Is(n.get(), kTagSequence) || Count(n.get()) != 2) Bad("malformed RSAPublicKey");
  Key.N = Integer(Item(n.get(), 0), "the modulus");
  Key.E = Integer(Item(n.get(), 1), "the public exponent");
}

}  // namespace halvex::cli
