// The signing rules of certificates: PrepareSigning, AlgorithmsAgree and
// IsIssuedBy of TCertificate.
#include <string>

#include "toolkit/asn1/wrappers/extensions_wrapper.h"
#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_name_constraints.h"
#include "toolkit/x509/cert/cert_signing.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/internal/cert_oids.h"
#include "toolkit/x509/internal/signing_der.h"

namespace halvex {

using namespace cert_layout;
using namespace cert_oids;

namespace {

// The value of an extension of a certificate node, or none.
ASN1Ref ExtensionValue(const TASN1Struct* cert, std::string_view oid, bool* critical = nullptr) {
  TX509Extension ext;
  // Any nonzero result gives an empty reference and leaves critical unwritten, so callers must
  // initialise it.
  if (FindExtension(cert, oid, ext) != 0) return {};
  if (critical != nullptr) *critical = ext.Critical;
  return ext.extnValue;
}

// A CA: basicConstraints { cA TRUE, ... }.
bool IsCA(const TASN1Struct* value) {
  const TASN1Struct* first = IsSequence(value) ? Item(value, 0) : nullptr;
  // Only the DER form of TRUE, the single octet FF, counts. An empty SEQUENCE, where cA takes its
  // default of FALSE, is no CA.
  return IsPrimitive(first, kTagBoolean) && Contents(first) == std::string_view("\xFF", 1);
}

bool AllowsKeyCertSign(const TASN1Struct* cert) {
  try {
    // An exception while reading keyUsage counts as a refusal and does not reach the caller.
    return (ExtractKeyUsage(cert) & KeyUsageBit(keyCertSign)) != 0;
  } catch (const Exception&) {
    return false;
  }
}

// Sets the extension oid of the certificate to value (not critical),
// adding it when missing.
void SetExtension(TCertificate& cert, const std::string& oid, const TASN1Struct& value) {
  TX509Extension ext;
  ext.extnID = oid;
  ext.extnValue = ASN1Ref(const_cast<TASN1Struct*>(&value));
  ASN1Ref node;
  EncodeExtension(ext, node);
  TExtensions& extensions = cert.TbsCertificate().Extensions();
  // A negative index means the extension is missing; an existing one is overwritten where it
  // stands, so no duplicate arises.
  const std::int32_t index = extensions.IndexOf(oid);
  TExtension& target = index >= 0 ? extensions.Items(index) : extensions.Add();
  // Loading from the encoding gives the certificate its own copy and not nodes shared with the
  // issuer.
  signing_der::LoadField(target, node->EncodeToString());
}

// Holds no state, so one instance can serve all certificates.
class TCertificateRules : public TSigningRules {
 public:
  bool PrepareSigning(TSigned& value, TCertificate*& issuer, const std::string& oid,
                      ASN1Ref& parameters) override {
    auto* cert = dynamic_cast<TCertificate*>(&value);
    if (cert == nullptr) return false;
    // Assigned through the reference, so the caller sees it too. The certificate must then pass
    // the issuer tests itself: without cA TRUE it cannot sign itself.
    if (issuer == nullptr) issuer = cert;
    const TASN1Struct* issuer_node = issuer->Data();
    if (!IsCA(ExtensionValue(issuer_node, "2.5.29.19").get()) || !AllowsKeyCertSign(issuer_node))
      return false;
    if (!signing_der::SignatureParameters(oid, issuer_node, false, parameters)) return false;
    // Read what the issuer gives before the certificate changes (the
    // issuer may be the certificate itself).
    signing_der::TIssuerNames names;
    if (!signing_der::ReadIssuerNames(issuer_node, names)) return false;
    // Every refusal lies above this point, so a false result leaves the certificate's fields as
    // they were.
    TTbscertificate& tbs = cert->TbsCertificate();
    // Sign writes the same identifier and parameters into the outer copy, which is what lets
    // AlgorithmsAgree hold later.
    signing_der::LoadField(tbs.Signature(),
                           signing_der::AlgorithmIdentifier(oid, parameters.get()));
    signing_der::LoadField(tbs.Issuer(), names.SubjectDER);
    if (names.AltName) SetExtension(*cert, "2.5.29.18", *names.AltName);
    if (!names.KeyIdentifier.empty())
      SetExtension(*cert, "2.5.29.35", *signing_der::AuthorityKeyIdentifier(names.KeyIdentifier));
    // Tested after the extensions are set, so that a version 1 certificate which has just gained
    // its first one is raised to 3.
    if (tbs.Extensions().Count() > 0 && cert->Version() < 3) cert->SetVersion(3);
    return true;
  }

  bool AlgorithmsAgree(const TSigned& value) override {
    const TASN1Struct* node = value.Data();
    // The inner copy moves with the optional version, which TbsField allows for; the outer one is
    // always the certificate's second child.
    return AlgorithmIdentifiersAgree(TbsField(node, kSignature), Item(node, 1));
  }

  bool IsIssuedBy(const TSigned& value, const TCertificate& issuer) override {
    TASN1Struct* cert = value.Data();
    TASN1Struct* ca = issuer.Data();
    if (!AllowsKeyCertSign(ca)) return false;
    bool critical = false;
    // Verification also demands that the extension be critical, which PrepareSigning does not ask.
    if (!IsCA(ExtensionValue(ca, "2.5.29.19", &critical).get()) || !critical) return false;
    // The certificate is tested as its own issuer, so besides equal names this needs matching key
    // identifiers, where both exist, and a keyUsage that permits keyCertSign.
    const bool self_issued = IsIssuerCandidate(cert, cert);
    // With a pathLenConstraint of 0 the issuer may still issue end-entity certificates, but no
    // further CA.
    if (IsCA(ExtensionValue(cert, "2.5.29.19").get()) && !self_issued && !PathAllowsACA(ca))
      return false;
    if (ASN1Ref constraints = ExtensionValue(ca, "2.5.29.30"); constraints && !self_issued) {
      TASN1Struct* subject = nullptr;
      ExtractSubjectNode(cert, subject);
      ASN1Ref alt = ExtensionValue(cert, "2.5.29.17");
      if (!NameConstraintsPermit(constraints.get(), subject, alt.get())) return false;
    }
    TX509Extension aki;
    if (FindExtension(cert, "2.5.29.35", aki) == 0) {
      const std::string key_id = KeyIdentifierOf(aki.extnValue.get());
      // An authorityKeyIdentifier without a keyIdentifier is not compared. With one, an issuer
      // lacking a subjectKeyIdentifier gives an empty string and is refused.
      if (!key_id.empty() && QuietSubjectKeyIdentifier(ca) != key_id) return false;
    }
    TASN1Struct* issuer_name = nullptr;
    TASN1Struct* ca_subject = nullptr;
    if (ExtractIssuerNode(cert, issuer_name) != 0 || ExtractSubjectNode(ca, ca_subject) != 0 ||
        !NamesMatch(issuer_name, ca_subject))
      return false;
    ASN1Ref ian = ExtensionValue(cert, "2.5.29.18");
    ASN1Ref san = ExtensionValue(ca, "2.5.29.17");
    if (static_cast<bool>(ian) != static_cast<bool>(san)) return false;
    // After the test above, a missing ian means san is missing too, and that passes.
    return !ian || CompareEncodings(ian.get(), san.get());
  }

 private:
  // A CA certificate below the issuer: the issuer's pathLenConstraint,
  // when present, must leave room for it (at least 1).
  static bool PathAllowsACA(const TASN1Struct* ca) {
    try {
      return ExtractBasicConstraints(ca) >= 1;
    } catch (const Exception&) {
      return false;
    }
  }

  static std::string QuietSubjectKeyIdentifier(const TASN1Struct* cert) {
    try {
      return ExtractSubjectKeyIdentifier(cert);
    } catch (const Exception&) {
      // The empty result cannot equal the non-empty identifier it is compared with, so an
      // unreadable extension refuses the issuer.
      return {};
    }
  }
};

}  // namespace

void InstallCertificateSigning() {
  // Registration keeps a pointer, so the object must outlive this call; the static is built once,
  // on the first call.
  static TCertificateRules rules;
  RegisterSigningRules(TCertificate::StaticClass(), &rules);
}

}  // namespace halvex
