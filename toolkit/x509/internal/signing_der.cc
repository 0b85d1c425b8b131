// DER pieces of signing.
#include "toolkit/x509/internal/signing_der.h"

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/wrappers/asn1_wrapper.h"
#include "toolkit/mp/if/if_oid.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_public_key.h"
#include "toolkit/x509/internal/cert_oids.h"
#include "toolkit/x509/internal/key_checks.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::signing_der {
namespace {

// The tag is written as a single octet, so this serves only tag numbers below 31. Nested calls
// build a structure from the inside out, since the length needs the finished body.
std::string Tlv(std::uint8_t tag, std::string_view body) {
  std::string out(1, char(tag));
  out += EncodeLength(std::int32_t(body.size()));
  out += body;
  return out;
}

std::string HashIdentifier(THashAlgorithm hash) {
  // The explicit count of 2 keeps the zero octet of the NULL (05 00), which a plain C string would
  // lose.
  return Tlv(0x30, Tlv(0x06, TextToOID(HashToDigestOID(hash))) + std::string("\x05\x00", 2));
}

struct TFamilyOID {
  TSignatureFamily Family;
  THashAlgorithm Hash;
  const char* Oid;
};

constexpr TFamilyOID kOIDs[] = {
    {TSignatureFamily::kDSA, haSHA1, "1.2.840.10040.4.3"},
    {TSignatureFamily::kDSA, haSHA224, "2.16.840.1.101.3.4.3.1"},
    {TSignatureFamily::kDSA, haSHA256, "2.16.840.1.101.3.4.3.2"},
    {TSignatureFamily::kECDSA, haSHA1, "1.2.840.10045.4.1"},
    {TSignatureFamily::kECDSA, haSHA224, "1.2.840.10045.4.3.1"},
    {TSignatureFamily::kECDSA, haSHA256, "1.2.840.10045.4.3.2"},
    {TSignatureFamily::kECDSA, haSHA384, "1.2.840.10045.4.3.3"},
    {TSignatureFamily::kECDSA, haSHA512, "1.2.840.10045.4.3.4"},
    {TSignatureFamily::kNR, haSHA1, "1.3.6.1.4.1.48213.4.1.2.1"},
    {TSignatureFamily::kECNR, haSHA1, "1.3.6.1.4.1.48213.4.1.3.1"},
    {TSignatureFamily::kRSAPKCS1, haSHA224, "1.2.840.113549.1.1.14"},
};

}  // namespace

std::string AlgorithmIdentifier(std::string_view oid, const TASN1Struct* params) {
  std::string body = Tlv(0x06, TextToOID(oid));
  if (params != nullptr) body += const_cast<TASN1Struct*>(params)->EncodeToString();
  return Tlv(0x30, body);
}

ASN1Ref PSSParameters(const TPSSParameters& pss) {
  // DER leaves out fields equal to their default, so SHA-1 for both hashes and a salt of 20 give
  // the empty SEQUENCE 30 00.
  std::string body;
  if (pss.Hash != haSHA1) body += Tlv(0xA0, HashIdentifier(pss.Hash));
  if (pss.MGFHash != haSHA1)
    body +=
        Tlv(0xA1, Tlv(0x30, Tlv(0x06, TextToOID(cert_oids::kMGF1)) + HashIdentifier(pss.MGFHash)));
  if (pss.SaltLength != 20) {
    std::string salt;
    // Builds the shortest big-endian INTEGER. A salt length of 32 becomes 20; 222 is DE, whose top
    // bit would make it negative, so it becomes 00 DE; 0 leaves the loop empty and becomes 00.
    for (std::size_t n = pss.SaltLength; n > 0; n >>= 8) salt.insert(salt.begin(), char(n & 0xFF));
    if (salt.empty() || (std::uint8_t(salt[0]) & 0x80)) salt.insert(salt.begin(), '\0');
    body += Tlv(0xA2, Tlv(0x02, salt));
  }
  ASN1Ref node = ASN1Ref::Create();
  ASN1FromString(Tlv(0x30, body), node);
  return node;
}

bool TakesNullParameters(std::string_view oid) {
  THashAlgorithm hash;
  // Only whether the identifier is known matters here; hash just receives the lookup's result and
  // is dropped.
  return oid == cert_oids::kSHA224WithRSA || RSASignatureOIDToHash(oid, hash);
}

ASN1Ref AuthorityKeyIdentifier(std::string_view keyIdentifier) {
  ASN1Ref node = ASN1Ref::Create();
  ASN1FromString(Tlv(0x30, Tlv(0x80, keyIdentifier)), node);
  return node;
}

std::string SignatureOID(TSignatureFamily family, THashAlgorithm hash) {
  // The table goes first, so SHA-224 with RSA is answered here and not by RSASignatureOID. For the
  // other families the table is the whole answer: DSA with SHA-384 gives an empty string.
  for (const TFamilyOID& entry : kOIDs) {
    if (entry.Family == family && entry.Hash == hash) return entry.Oid;
  }
  if (family != TSignatureFamily::kRSAPKCS1) return {};
  // A hash that RSASignatureOID rejects by exception is reported like any other missing pair, as
  // an empty string.
  try {
    return RSASignatureOID(hash);
  } catch (const Exception&) {
    return {};
  }
}

bool PSSParametersFromIssuer(const TASN1Struct* issuer, TPSSParameters& pss) {
  using namespace x509_nodes;
  TX509PublicKey key;
  // A key without parameters sets no constraint to copy; SignatureParameters then decides whether
  // the defaults may stand in.
  if (ExtractPublicKey(issuer, key) != 0 || !key.Algorithm.Parameters) return false;
  const std::string& oid = key.Algorithm.Algorithm;
  const TASN1Struct* params = key.Algorithm.Parameters.get();
  if (oid == cert_oids::kRSASSAPSS) return InterpretPSSParameters(params, pss);
  if (oid != cert_oids::kRSAESOAEP || !IsSequence(params)) return false;
  // RSAES-OAEP-params: [0] hash, [1] mask function, [2] P source; the
  // first two read as in PSS parameters.
  ASN1Ref hashes;
  // Copies only [0] and [1] into a fresh SEQUENCE that the PSS reader can take. [2] must stay out:
  // in OAEP it is the P source, while the PSS reader would take it for the salt length.
  CreateNode(hashes, kClsUniversal, true, kTagSequence);
  for (std::int32_t i = 0; i < Count(params); ++i) {
    TASN1Struct* field = Item(params, i);
    if (field != nullptr && field->Cls() == kClsContext && field->Tag() <= 1)
      hashes->AddItemCopy(*field);
  }
  if (!InterpretPSSParameters(hashes.get(), pss)) return false;
  // OAEP parameters carry no salt length, so the digest size is used: 32 for SHA-256.
  pss.SaltLength = std::size_t(HashClassOf(pss.Hash)->DigestSize());
  return true;
}

bool SignatureParameters(std::string_view oid, const TASN1Struct* issuer, bool pssDefaults,
                         ASN1Ref& parameters) {
  // Cleared first, so that for algorithms such as ECDSA, which enter neither branch, the caller
  // sees absent parameters and not a leftover value.
  parameters.reset();
  if (oid == cert_oids::kRSASSAPSS) {
    TPSSParameters pss;
    if (!PSSParametersFromIssuer(issuer, pss)) {
      if (!pssDefaults) return false;
      // Starts again from fresh defaults, whatever the failed read left in pss.
      pss = TPSSParameters{};
    }
    parameters = PSSParameters(pss);
  } else if (TakesNullParameters(oid)) {
    CreateNode(parameters, kClsUniversal, false, kTagNull);
  }
  return true;
}

bool ReadIssuerNames(const TASN1Struct* issuer, TIssuerNames& names) {
  names = TIssuerNames{};
  TASN1Struct* subject = nullptr;
  // Only the subject is required. A missing subjectAltName or key identifier leaves its field
  // empty and the result still true.
  if (ExtractSubjectNode(issuer, subject) != 0) return false;
  names.SubjectDER = subject->EncodeToString();
  if (TX509Extension ext; FindExtension(issuer, "2.5.29.17", ext) == 0)
    names.AltName = ext.extnValue;
  names.KeyIdentifier = x509_nodes::QuietSubjectKeyIdentifier(issuer);
  return true;
}

void LoadField(TASNCustomWrapper& field, std::string_view der) {
  // Must come before the load, which works with the type information in place at that moment. A
  // wrapper without a template is loaded as it is.
  if (field.Template() != nullptr) field.Data()->CopyTypeInfo(field.Template(), false);
  field.LoadFromString(der);
}

}  // namespace halvex::signing_der
