// Algorithm identifiers and the meaning of signature algorithms.
#include "toolkit/x509/cert/cert_algorithms.h"

#include <string_view>

#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/mp/if/if_oid.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

// RFC 4055 bounds nothing, but no salt is longer than a 64 Ki-octet
// modulus; anything above is refused before any arithmetic.
constexpr std::size_t kMaxSaltLength = 65535;

// One row of the table that InterpretSignatureAlgorithm searches by dotted OID once the RSA
// identifiers have been ruled out. Oid views a string literal, so it needs no owner.
struct TFamilyEntry {
  std::string_view Oid;
  TSignatureFamily Family;
  THashAlgorithm Hash;
};

// The identifiers of the families other than PKCS #1 v1.5 and PSS.
constexpr TFamilyEntry kFamilies[] = {
    {"1.2.840.10040.4.3", TSignatureFamily::kDSA, haSHA1},
    {"2.16.840.1.101.3.4.3.1", TSignatureFamily::kDSA, haSHA224},
    {"2.16.840.1.101.3.4.3.2", TSignatureFamily::kDSA, haSHA256},
    {"1.2.840.10045.4.1", TSignatureFamily::kECDSA, haSHA1},
    {"1.2.840.10045.4.3.1", TSignatureFamily::kECDSA, haSHA224},
    {"1.2.840.10045.4.3.2", TSignatureFamily::kECDSA, haSHA256},
    {"1.2.840.10045.4.3.3", TSignatureFamily::kECDSA, haSHA384},
    {"1.2.840.10045.4.3.4", TSignatureFamily::kECDSA, haSHA512},
    {"1.3.6.1.4.1.48213.4.1.2.1", TSignatureFamily::kNR, haSHA1},
    {"1.3.6.1.4.1.48213.4.1.3.1", TSignatureFamily::kECNR, haSHA1},
};

// The OID text of an AlgorithmIdentifier node, or empty text.
std::string_view OIDContents(const TASN1Struct* node) {
  // Returns the encoded identifier octets, not dotted text, so callers convert them with
  // OIDToText. A node with a third child gives an empty view, which the callers treat as
  // undecodable.
  if (!IsSequence(node) || Count(node) < 1 || Count(node) > 2) return {};
  const TASN1Struct* id = Item(node, 0);
  return IsPrimitive(id, kTagOID) ? Contents(id) : std::string_view();
}

// Parameters that say nothing: absent or NULL.
bool NoParameters(const TASN1Struct* params) { return params == nullptr || IsNull(params); }

// An AlgorithmIdentifier { hash, absent or NULL } of a known hash.
bool DigestIdentifier(const TASN1Struct* node, THashAlgorithm& hash) {
  const std::string_view oid = OIDContents(node);
  return !oid.empty() && NoParameters(Item(node, 1)) && DigestOIDToHash(OIDToText(oid), hash);
}

// The hash of MGF1: AlgorithmIdentifier { id-mgf1, hash identifier }; SHA-1
// when id-mgf1 has no parameters.
bool MaskFunction(const TASN1Struct* node, THashAlgorithm& hash) {
  const std::string_view oid = OIDContents(node);
  if (oid.empty() || OIDToText(oid) != kMGF1) return false;
  const TASN1Struct* params = Item(node, 1);
  // A missing parameter means SHA-1 for the mask, but one that is present must itself be a digest
  // identifier of a known hash; anything else fails.
  if (NoParameters(params)) {
    hash = haSHA1;
    return true;
  }
  return DigestIdentifier(params, hash);
}

// A non-negative INTEGER of at most three octets, minimally encoded.
bool SmallInteger(const TASN1Struct* node, std::size_t& value) {
  const std::string_view octets = Contents(node);
  // Three octets are enough for kMaxSaltLength: 65535 is encoded as 00 FF FF, the zero keeping it
  // non-negative.
  if (!IsPrimitive(node, kTagInteger) || octets.empty() || octets.size() > 3) return false;
  if ((octets[0] & 0x80) != 0) return false;
  // A leading zero is allowed only when the next octet has its top bit set: 00 80 reads as 128,
  // while 00 14 is refused because 14 alone says the same.
  if (octets.size() > 1 && octets[0] == 0 && (octets[1] & 0x80) == 0) return false;
  value = 0;
  // Octets are taken most significant first, so 01 00 gives 1 * 256 + 0 = 256. The cast keeps
  // octets from 80 up from being sign-extended.
  for (char c : octets) value = value << 8 | static_cast<std::uint8_t>(c);
  return true;
}

// Reads the inner value of one tagged field into its member of pss; members whose field is absent
// keep their defaults. The trailer field is only checked, since nothing but 1 is accepted and
// there is nothing to store.
bool ReadPSSField(std::uint32_t tag, const TASN1Struct* value, TPSSParameters& pss) {
  std::size_t number = 0;
  switch (tag) {
    case 0: return IsSequence(value) && DigestIdentifier(value, pss.Hash);
    case 1: return IsSequence(value) && MaskFunction(value, pss.MGFHash);
    case 2:
      if (!SmallInteger(value, number) || number > kMaxSaltLength) return false;
      pss.SaltLength = number;
      return true;
    case 3: return SmallInteger(value, number) && number == 1;  // trailerFieldBC
  }
  return false;
}

bool SameEncoding(TASN1Struct* a, TASN1Struct* b) { return EncodingOf(a) == EncodingOf(b); }

}  // namespace

int InterpretAlgorithmIdentifier(const TASN1Struct* node, TX509AlgorithmIdentifier& algId) {
  algId = TX509AlgorithmIdentifier{};
  const std::string_view oid = OIDContents(node);
  std::string dotted = OIDToText(oid);
  // An undecodable identifier returns before any member is written, so algId stays in the empty
  // state set above.
  if (dotted.empty()) return -1;
  if (TASN1Struct* params = Item(node, 1)) {
    algId.Parameters = ASN1Ref::Create();
    algId.Parameters->Assign(params);
  }
  algId.AlgorithmName = OIDToName(dotted);
  algId.Algorithm = std::move(dotted);
  return 0;
}

bool AlgorithmIdentifiersAgree(const TASN1Struct* signedCopy, const TASN1Struct* outer) {
  const std::string_view a = OIDContents(signedCopy), b = OIDContents(outer);
  // The encoded identifiers are compared directly. The test for empty matters: without it, two
  // undecodable nodes would count as equal.
  if (a.empty() || a != b) return false;
  TASN1Struct* pa = Item(signedCopy, 1);
  TASN1Struct* pb = Item(outer, 1);
  // For id-RSASSA-PSS absence selects the defaults, whereas NULL is not a valid parameter
  // SEQUENCE, so absent against NULL disagrees here. For other identifiers the same pair agrees.
  if (OIDToText(a) != kRSASSAPSS) {
    // Absent and NULL parameters mean the same.
    if (NoParameters(pa) && NoParameters(pb)) return true;
  } else if (pa == nullptr && pb == nullptr) {
    return true;
  }
  // With parameters on both sides the encodings must match octet for octet; equivalent values
  // written differently, such as a default spelled out on one side only, disagree.
  return pa != nullptr && pb != nullptr && SameEncoding(pa, pb);
}

int ExtractSignatureAlgorithm(const TASN1Struct* cert, TX509AlgorithmIdentifier& algId) {
  algId = TX509AlgorithmIdentifier{};
  const TASN1Struct* inner = TbsField(cert, kSignature);
  // The outer identifier is looked up only when the node has a tbsCertificate, so something that
  // is not a certificate ends in 255 below.
  const TASN1Struct* outer = Tbs(cert) != nullptr ? Item(cert, 1) : nullptr;
  if (OIDContents(inner).empty() || OIDContents(outer).empty()) return 255;
  // Agreement is tested before algId is filled, so on 16 as on 255 the caller gets an empty algId.
  if (!AlgorithmIdentifiersAgree(inner, outer)) return 16;
  return InterpretAlgorithmIdentifier(inner, algId) == 0 ? 0 : 255;
}

int ExtractSignedAlgorithm(const TASN1Struct* signedStructure, TX509AlgorithmIdentifier& algId) {
  if (!IsSequence(signedStructure)) {
    algId = TX509AlgorithmIdentifier{};
    return -1;
  }
  return InterpretAlgorithmIdentifier(Item(signedStructure, 1), algId);
}

bool InterpretPSSParameters(const TASN1Struct* params, TPSSParameters& pss) {
  pss = TPSSParameters{};
  if (params == nullptr) return true;
  if (!IsSequence(params)) return false;
  // Starts below the lowest tag so that [0] can come first; the signed 64-bit type lets the
  // unsigned tag be compared with -1.
  std::int64_t last = -1;
  for (std::int32_t i = 0; i < Count(params); ++i) {
    const TASN1Struct* field = Item(params, i);
    if (field == nullptr) continue;  // a typed tree's absent DEFAULT field
    // Each field is a constructed context tag around exactly one value, and tags must rise
    // strictly: [0] then [2] passes, while [2] then [0], or [1] twice, is refused.
    if (field->Cls() != kClsContext || !field->Constructed() || Count(field) != 1 ||
        std::int64_t(field->Tag()) <= last || field->Tag() > 3)
      return false;
    last = field->Tag();
    if (!ReadPSSField(field->Tag(), Item(field, 0), pss)) return false;
  }
  return true;
}

bool InterpretSignatureAlgorithm(const TX509AlgorithmIdentifier& algId, TSignatureAlgorithm& sig) {
  sig = TSignatureAlgorithm{};
  const TASN1Struct* params = algId.Parameters.get();
  if (algId.Algorithm == kRSASSAPSS) {
    // Returns before Family is set, so a failure leaves kUnknown, though PSS may already hold the
    // fields read before the bad one. Callers have to go by the result.
    if (!InterpretPSSParameters(params, sig.PSS)) return false;
    sig.Family = TSignatureFamily::kRSAPSS;
    sig.Hash = sig.PSS.Hash;
    return true;
  }
  // From here on the parameters must be absent or NULL, so a DSA or ECDSA identifier that carries
  // parameters of its own is refused.
  if (!NoParameters(params)) return false;
  if (algId.Algorithm == kSHA224WithRSA) {
    sig.Family = TSignatureFamily::kRSAPKCS1;
    sig.Hash = haSHA224;
    return true;
  }
  // A hash found here settles the family too, as this lookup covers only RSA signature
  // identifiers; the remaining families come from kFamilies.
  if (RSASignatureOIDToHash(algId.Algorithm, sig.Hash)) {
    sig.Family = TSignatureFamily::kRSAPKCS1;
    return true;
  }
  for (const TFamilyEntry& entry : kFamilies) {
    if (algId.Algorithm == entry.Oid) {
      sig.Family = entry.Family;
      sig.Hash = entry.Hash;
      return true;
    }
  }
  return false;
}

// Narrows InterpretSignatureAlgorithm to the two RSA families. The three outputs are written only
// on success; a DSA or ECDSA identifier returns false and leaves them untouched.
bool InterpretRSASignatureAlgorithm(const TX509AlgorithmIdentifier& algId, THashAlgorithm& hash,
                                    THashAlgorithm& maskHash, TIFEncoding& encoding) {
  TSignatureAlgorithm sig;
  if (!InterpretSignatureAlgorithm(algId, sig)) return false;
  switch (sig.Family) {
    case TSignatureFamily::kRSAPKCS1:
      hash = maskHash = sig.Hash;
      encoding = ieEMSA3;
      return true;
    case TSignatureFamily::kRSAPSS:
      hash = sig.PSS.Hash;
      // Taken from the mask function's own identifier, so it can differ from the message hash:
      // parameters naming only SHA-256 in [0] still give SHA-1 here.
      maskHash = sig.PSS.MGFHash;
      encoding = ieEMSA4;
      return true;
    default: return false;
  }
}

// SHA-224 is matched here and every other identifier goes to the shared lookup. HashToDigestOID
// makes the same exception, and the two must stay in step for a hash to survive the round trip.
bool DigestOIDToHash(std::string_view oid, THashAlgorithm& hash) noexcept {
  if (oid == kSHA224) {
    hash = haSHA224;
    return true;
  }
  return OIDToHashAlgorithm(oid, hash);
}

std::string HashToDigestOID(THashAlgorithm hash) {
  if (hash == haSHA224) return std::string(kSHA224);
  return HashAlgorithmToOID(hash);
}

}  // namespace halvex
