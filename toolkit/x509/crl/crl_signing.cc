// The signing rules of revocation lists and the private-key signer.
#include "toolkit/x509/crl/crl_signing.h"

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_names.h"
#include "toolkit/x509/cert/cert_signing.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/internal/crl_layout.h"
#include "toolkit/x509/internal/key_checks.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/internal/signing_der.h"
#include "toolkit/x509/keys/key_errors.h"

namespace halvex {

using namespace x509_nodes;

namespace {

// Supplies the CRL side of the signing machinery and a signer that works from a private key.
// InstallCRLSigning registers one TCRLRules object for TCertificateList. Its PrepareSigning copies
// the algorithm, issuer name and identifying extensions from the CA into the list, and
// AlgorithmsAgree and IsIssuedBy test the same fields on a list. TPrivateKeyCRLSigner loads its
// key once, by algorithm, and SignCRL accepts its own signature only after checking it against the
// CA certificate.
bool AllowsCRLSign(const TASN1Struct* cert) {
  try {
    // If reading the key usage throws an Exception, the certificate counts as not allowed to sign,
    // so callers get a plain false.
    return (ExtractKeyUsage(cert) & KeyUsageBit(cRLSign)) != 0;
  } catch (const Exception&) {
    return false;
  }
}

ASN1Ref CertificateExtension(const TASN1Struct* cert, std::string_view oid) {
  TX509Extension ext;
  // Any lookup code but 0 gives an empty reference, so callers cannot tell a missing extension
  // from an unreadable one.
  return FindExtension(cert, oid, ext) == 0 ? ext.extnValue : ASN1Ref();
}

ASN1Ref CRLExtension(const TASN1Struct* crl, std::string_view oid) {
  TX509Extension ext;
  return FindCRLExtension(crl, oid, ext) == 0 ? ext.extnValue : ASN1Ref();
}

// Sets the CRL extension oid to value (not critical), adding it when
// missing.
void SetCRLExtension(TCertificateList& crl, const std::string& oid, const TASN1Struct& value) {
  TX509Extension ext;
  ext.extnID = oid;
  // The cast is there because ASN1Ref takes a non-const pointer; ext serves only as input to
  // EncodeExtension.
  ext.extnValue = ASN1Ref(const_cast<TASN1Struct*>(&value));
  ASN1Ref node;
  EncodeExtension(ext, node);
  TCrlextensions& list = crl.TbsCertList().CrlExtensions();
  // Searches from the end and stops at -1 when the oid is missing. An existing extension is
  // overwritten in its place, which avoids a second one with the same oid.
  std::int32_t index = list.ItemCount() - 1;
  while (index >= 0 && list.Items(index).ExtnId() != oid) --index;
  signing_der::LoadField(index >= 0 ? list.Items(index) : list.Add(), node->EncodeToString());
}

class TCRLRules : public TSigningRules {
 public:
  bool PrepareSigning(TSigned& value, TCertificate*& issuer, const std::string& oid,
                      ASN1Ref& parameters) override {
    auto* crl = dynamic_cast<TCertificateList*>(&value);
    // This test and the two lookups after it come before the first write to the list, so a refusal
    // leaves the CRL unchanged.
    if (crl == nullptr || issuer == nullptr || !AllowsCRLSign(issuer->Data())) return false;
    const TASN1Struct* ca = issuer->Data();
    signing_der::TIssuerNames names;
    if (!signing_der::SignatureParameters(oid, ca, true, parameters) ||
        !signing_der::ReadIssuerNames(ca, names))
      return false;
    TTbscertList& tbs = crl->TbsCertList();
    // The inner algorithm is part of the octets to be signed, so it has to be in place before
    // signing; AlgorithmsAgree later compares it with the outer one.
    signing_der::LoadField(tbs.SignatureAlgorithm(),
                           signing_der::AlgorithmIdentifier(oid, parameters.get()));
    // The CA's encoded subject becomes the CRL's issuer, which is the pair of names IsIssuedBy
    // compares.
    signing_der::LoadField(tbs.Issuer(), names.SubjectDER);
    // Carries the CA's alternative name into the CRL, since IsIssuedBy demands that both have one
    // or neither does.
    if (names.AltName) SetCRLExtension(*crl, "2.5.29.18", *names.AltName);
    if (!names.KeyIdentifier.empty())
      SetCRLExtension(*crl, "2.5.29.35", *signing_der::AuthorityKeyIdentifier(names.KeyIdentifier));
    // Extensions need a version 2 list, which is encoded as the integer 1. The test must follow
    // the calls that add extensions, because it looks at their count; a version already set is
    // kept.
    if (tbs.CrlExtensions().ItemCount() > 0 && tbs.Version().Value().empty())
      tbs.Version().SetValue("1");
    return true;
  }

  bool AlgorithmsAgree(const TSigned& value) override {
    const TASN1Struct* node = value.Data();
    return AlgorithmIdentifiersAgree(crl_layout::TbsListField(node, crl_layout::kSignature),
                                     Item(node, 1));
  }

  bool IsIssuedBy(const TSigned& value, const TCertificate& issuer) override {
    TASN1Struct* crl = value.Data();
    TASN1Struct* ca = issuer.Data();
    if (!AllowsCRLSign(ca)) return false;
    if (ASN1Ref aki = CRLExtension(crl, "2.5.29.35")) {
      const std::string key_id = KeyIdentifierOf(aki.get());
      // Stricter than IsCRLIssuerCandidate: once the CRL names a key identifier, an empty one from
      // the CA fails here too, whereas that test lets it pass.
      if (!key_id.empty() && QuietSubjectKeyIdentifier(ca) != key_id) return false;
    }
    TASN1Struct* crl_issuer = nullptr;
    TASN1Struct* subject = nullptr;
    if (ExtractCRLIssuerNode(crl, crl_issuer) != 0 || ExtractSubjectNode(ca, subject) != 0 ||
        !NamesMatch(crl_issuer, subject))
      return false;
    ASN1Ref ian = CRLExtension(crl, "2.5.29.18");
    ASN1Ref san = CertificateExtension(ca, "2.5.29.17");
    // An alternative name on one side only means no match. When neither side has one, the line
    // below accepts on the names alone.
    if (static_cast<bool>(ian) != static_cast<bool>(san)) return false;
    return !ian || CompareEncodings(ian.get(), san.get());
  }
};

}  // namespace

void InstallCRLSigning() {
  InstallCertificateSigning();
  // The registry gets a pointer, so the rules object is static and outlives this call; calling
  // again passes the same object.
  static TCRLRules rules;
  RegisterSigningRules(TCertificateList::StaticClass(), &rules);
}

TPrivateKeyCRLSigner::TPrivateKeyCRLSigner(const TKeyFile& file, THashAlgorithm hash, bool pss)
    : FHash(hash), FPSS(pss) {
  // Refusing a public key here means a signer that exists holds private key material of a kind
  // SignCRL can use.
  if (!file.IsPrivate()) throw EKeyFormat("signing needs a private key, not a public key");
  // The algorithm identifier decides which one of the three key members is loaded, and FKind
  // records it: 1 for RSA, 2 for DSA, 3 for elliptic curves. SignCRL relies on the two matching.
  if (file.AlgorithmOID == kOidRsaEncryption) {
    LoadIFPrivateKey(file, FRSA);
    FKind = 1;
  } else if (file.AlgorithmOID == kOidDsa) {
    LoadDLPrivateKey(file, FDL);
    FKind = 2;
  } else if (file.AlgorithmOID == kOidEcPublicKey) {
    LoadECPrivateKey(file, FEC);
    FKind = 3;
  } else {
    throw EKeyFormat("a " + file.AlgorithmOID + " key cannot sign revocation lists");
  }
}

bool TPrivateKeyCRLSigner::SignCRL(TCertificateList& crl, TCertificate& caCert) {
  bool signed_ok = false;
  // The constructor throws for any other algorithm, so one of these cases always runs. The PSS
  // call takes no hash argument, so FHash matters only to the other three.
  switch (FKind) {
    case 1:
      signed_ok =
          FPSS ? SignWithPSSKey(crl, FRSA, &caCert) : SignWithRSAKey(crl, FRSA, FHash, &caCert);
      break;
    case 2: signed_ok = SignWithDLKey(crl, FDL, &caCert, FHash); break;
    case 3: signed_ok = SignWithECKey(crl, FEC, &caCert, FHash); break;
  }
  // A key that is not the CA's signs nothing anyone accepts.
  return signed_ok && CheckCRLSignature(crl.Data(), caCert.Data()) == TSignatureCheck::kValid;
}

}  // namespace halvex
