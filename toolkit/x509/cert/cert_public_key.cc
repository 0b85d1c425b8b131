// SubjectPublicKeyInfo and the key records.
#include "toolkit/x509/cert/cert_public_key.h"

#include <cmath>
#include <string_view>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_ec_parameters.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

bool IsInteger(const TASN1Struct* node) { return IsPrimitive(node, kTagInteger); }

// An INTEGER's unsigned magnitude (zero for empty contents).
MPInt Magnitude(const TASN1Struct* node) {
  MPInt value = AsUnsignedMPInt(*node);
  // An unset result becomes a real zero, so the readers below can hand the value to MPIsZero or a
  // division without testing it first.
  if (!value) value = MPInt(IntToMPInt(0));
  return value;
}

// Parses octets as exactly one DER element.
bool ParseKey(std::string_view octets, ASN1Ref& node) {
  ASN1Ref parsed = ASN1Ref::Create();
  parsed->SetReadOnly(true);
  try {
    // The result must equal the whole length: with 12 octets of input, an element that ends after
    // 10 is refused. node is assigned only after this test.
    if (octets.empty() ||
        ASN1FromString(octets, parsed) != static_cast<std::int64_t>(octets.size()))
      return false;
  } catch (const Exception&) {
    return false;
  }
  node = std::move(parsed);
  return true;
}

// The domain parameters p, q, g of Dss-Parms (or X9.42's p, g, q with
// dh): 0, 64 when there are fewer than three, -1 when they are not
// INTEGERs.
int DomainParameters(const TASN1Struct* params, bool dh, TDLDomainParameters& out) {
  // 64 also covers a node that is not a SEQUENCE, and lets DiscreteLogKey fall back on preset
  // parameters; with -1 there is no fallback.
  if (Count(params) < 3 || !IsSequence(params)) return 64;
  for (std::int32_t i = 0; i < 3; ++i) {
    if (!IsInteger(Item(params, i))) return -1;
  }
  TDLDomainParameters read;
  read.P = Magnitude(Item(params, 0));
  // The positions of q and g swap between the two layouts: q is item 1 for DSA but item 2 for
  // X9.42, and g the other way round.
  read.Q = Magnitude(Item(params, dh ? 2 : 1));
  read.G = Magnitude(Item(params, dh ? 1 : 2));
  if (dh && IsInteger(Item(params, 3))) {
    read.J = Magnitude(Item(params, 3));
  } else if (!MPIsZero(read.Q)) {
    // The division works on its first argument, so it gets a copy of p. With p = 23 and q = 11 it
    // leaves remainder 1 and J = 2. A zero q skips the division.
    MPInt remainder(MPCopy(read.P));
    LargeDiv(remainder.ref(), read.Q, read.J.ref());
  }
  out = std::move(read);
  return 0;
}

// Parameters the caller preset (taken over from an issuer).
bool HasPresetParameters(const TDLDomainParameters& params) {
  return params.P && params.Q && params.G;
}

// out is input as well as output: its Params may hold the preset p, q and g. The key's own
// parameters win when present, the presets serve only for result 64, and out is written after the
// last check, so a failure keeps the presets.
int DiscreteLogKey(const TX509PublicKey& key, bool dh, TDLPublicKey& out) {
  const TASN1Struct* y = key.PublicKey.get();
  if (!IsInteger(y)) return -1;
  TDLDomainParameters params;
  int result = DomainParameters(key.Algorithm.Parameters.get(), dh, params);
  if (result == 64 && HasPresetParameters(out.Params)) {
    DLDomainParametersCopy(out.Params, params);
    result = 0;
  }
  if (result != 0) return result;
  out.Params = std::move(params);
  // A single contents octet of 0x80 reads as -128 for Diffie-Hellman but as 128 for DSA, where
  // Magnitude ignores the sign.
  out.Y = dh ? AsMPInt(*y) : Magnitude(y);
  if (!out.Y) out.Y = MPInt(IntToMPInt(0));
  out.Scheme = key.Algorithm.Algorithm == kNR ? dlNR : dlDSA;
  return 0;
}

}  // namespace

// The kind is wider than what the readers accept: kRW is kind 1, yet PublicKeyToRSA answers 8 for
// it. InterpretPublicKeyInfo also uses the kind to decide whether the key octets are parsed as
// DER.
int PublicKeyKind(std::string_view oid) noexcept {
  if (oid == kRSAEncryption || oid == kRSAESOAEP || oid == kRSASSAPSS || oid == kRW) return 1;
  if (oid == kDH || oid == kDSA || oid == kNR) return 2;
  if (oid == kECPublicKey || oid == kECNR) return 3;
  return 0;
}

int PublicKeyKind(const TX509PublicKey& key) noexcept {
  return PublicKeyKind(key.Algorithm.Algorithm);
}

int ExtractPublicKeyInfo(const TASN1Struct* cert, TASN1Struct*& node) {
  node = nullptr;
  TASN1Struct* spki = TbsField(cert, kSubjectPublicKeyInfo);
  if (!IsSequence(spki) || Count(spki) != 2) return -1;
  const TASN1Struct* algorithm = Item(spki, 0);
  if (!IsSequence(algorithm) || !IsPrimitive(Item(algorithm, 0), kTagOID)) return -1;
  node = spki;
  return 0;
}

int InterpretPublicKeyInfo(const TASN1Struct* spki, TX509PublicKey& key) {
  // The record is cleared first and Algorithm filled last, so after -1 nothing of an earlier key
  // is left in it.
  key = TX509PublicKey{};
  if (!IsSequence(spki) || Count(spki) != 2) return -1;
  TX509AlgorithmIdentifier algorithm;
  if (InterpretAlgorithmIdentifier(Item(spki, 0), algorithm) != 0) return -1;
  const TASN1Struct* bits = Item(spki, 1);
  std::string_view octets = Contents(bits);
  // Keys are whole octets: the unused-bits count must be 0.
  if (!IsPrimitive(bits, kTagBitString) || octets.empty() || octets[0] != 0) return -1;
  octets.remove_prefix(1);
  const int kind = PublicKeyKind(algorithm.Algorithm);
  if (kind == 1 || kind == 2) {
    if (!ParseKey(octets, key.PublicKey)) return -1;
  } else {
    // An EC point is not DER, and the format of an unknown algorithm's key cannot be assumed, so
    // both are kept as raw octets and the call succeeds. The PublicKeyTo functions then refuse an
    // unknown algorithm with 8.
    CreateNode(key.PublicKey, kClsUniversal, false, kTagOctetString);
    key.PublicKey->SetContents(octets);
  }
  key.Algorithm = std::move(algorithm);
  return 0;
}

int ExtractPublicKey(const TASN1Struct* cert, TX509PublicKey& key) {
  TASN1Struct* spki = nullptr;
  if (ExtractPublicKeyInfo(cert, spki) != 0) {
    key = TX509PublicKey{};
    return -1;
  }
  return InterpretPublicKeyInfo(spki, key);
}

int ExtractPublicKeyAlgorithm(const TASN1Struct* cert, std::string& oid) {
  TX509PublicKey key;
  const int result = ExtractPublicKey(cert, key);
  oid = key.Algorithm.Algorithm;
  return result;
}

int PublicKeyToRSA(const TX509PublicKey& key, TIFPublicKey& rsa, bool allowOAEP) {
  const std::string& oid = key.Algorithm.Algorithm;
  // The algorithm is tested before the structure, so 8 means another reader may fit, while -1
  // means the reader was right but the key is bad.
  if (oid != kRSAEncryption && oid != kRSASSAPSS && !(allowOAEP && oid == kRSAESOAEP)) return 8;
  const TASN1Struct* seq = key.PublicKey.get();
  if (!IsSequence(seq) || Count(seq) != 2 || !IsInteger(Item(seq, 0)) || !IsInteger(Item(seq, 1)))
    return -1;
  rsa.Scheme = ifRSA1;
  rsa.N = Magnitude(Item(seq, 0));
  rsa.E = Magnitude(Item(seq, 1));
  return 0;
}

int PublicKeyToDH(const TX509PublicKey& key, TDLPublicKey& dh) {
  if (key.Algorithm.Algorithm != kDH) return 8;
  return DiscreteLogKey(key, true, dh);
}

int PublicKeyToDL(const TX509PublicKey& key, TDLPublicKey& dl) {
  if (key.Algorithm.Algorithm != kDSA && key.Algorithm.Algorithm != kNR) return 8;
  return DiscreteLogKey(key, false, dl);
}

int PublicKeyToEC(const TX509PublicKey& key, TECPublicKey& ec) {
  const std::string& oid = key.Algorithm.Algorithm;
  if (oid != kECPublicKey && oid != kECNR) return 8;
  if (!IsPrimitive(key.PublicKey.get(), kTagOctetString)) return -1;
  TECCurve curve;
  int result = InterpretECParameters(key.Algorithm.Parameters.get(), curve);
  // A set P marks a preset curve. It stands in only for missing parameters; an unsupported curve
  // or malformed parameters are passed on as errors.
  if (result == 64 && ec.Curve.P) {
    ECCurveCopy(ec.Curve, curve);
    result = 0;
  }
  if (result != 0) return result;
  TECPoint point;
  try {
    // A point at infinity, off the curve or not decoding is no key.
    if (!GetECPoint(*key.PublicKey, point, curve)) return -1;
  } catch (const Exception&) {
    return -1;
  }
  ec.Curve = std::move(curve);
  ec.W = std::move(point);
  ec.Scheme = oid == kECNR ? ecNR : ecDSA;
  return 0;
}

int ExtractRSAPublicKey(const TASN1Struct* cert, TIFPublicKey& key, bool allowOAEP) {
  TX509PublicKey info;
  if (ExtractPublicKey(cert, info) != 0) return -1;
  return PublicKeyToRSA(info, key, allowOAEP);
}

int ExtractDHPublicKey(const TASN1Struct* cert, TDLPublicKey& key) {
  TX509PublicKey info;
  if (ExtractPublicKey(cert, info) != 0) return -1;
  return PublicKeyToDH(info, key);
}

int ExtractDLPublicKey(const TASN1Struct* cert, TDLPublicKey& key) {
  TX509PublicKey info;
  if (ExtractPublicKey(cert, info) != 0) return -1;
  return PublicKeyToDL(info, key);
}

int ExtractECPublicKey(const TASN1Struct* cert, TECPublicKey& key) {
  TX509PublicKey info;
  if (ExtractPublicKey(cert, info) != 0) return -1;
  return PublicKeyToEC(info, key);
}

std::uint32_t ECEquivalentBits(std::uint32_t a) {
  // Three straight lines cover 163 to 570 bits: 224 gives 61 * 2048 / 120 + 1024 = 2065.07,
  // rounded to 2065. Other sizes come back unchanged. Each subtraction follows its lower-bound
  // test because the unsigned a would wrap.
  double bits = a;
  if (a >= 163 && a <= 282) {
    bits = (a - 163) * 2048.0 / 120 + 1024;
  } else if (a >= 283 && a <= 408) {
    bits = (a - 283) * 4608.0 / 126 + 3072;
  } else if (a >= 409 && a <= 570) {
    bits = (a - 409) * 7680.0 / 162 + 7680;
  }
  return static_cast<std::uint32_t>(std::nearbyint(bits));  // halves to even
}

int ExtractKeyBitSize(const TASN1Struct* cert, std::uint32_t& bits) {
  TX509PublicKey info;
  if (ExtractPublicKey(cert, info) != 0) return -1;
  // Each reader gets a fresh record, and a nonzero result moves on to the next one. A malformed
  // RSA key therefore ends in 8, not -1, and so does a DSA or EC key with inherited parameters,
  // since nothing is preset. OAEP keys are allowed because only the size is wanted.
  if (TIFPublicKey rsa; PublicKeyToRSA(info, rsa, true) == 0) {
    bits = MPMSB(rsa.N);
    return 0;
  }
  if (TDLPublicKey dh; PublicKeyToDH(info, dh) == 0) {
    bits = MPMSB(dh.Params.P);
    return 0;
  }
  if (TDLPublicKey dl; PublicKeyToDL(info, dl) == 0) {
    bits = MPMSB(dl.Params.P);
    return 0;
  }
  if (TECPublicKey ec; PublicKeyToEC(info, ec) == 0) {
    bits = ECEquivalentBits(MPMSB(ec.Curve.P));
    return 0;
  }
  return 8;
}

}  // namespace halvex
