// The issuer of a revocation list and its signature.
#include "toolkit/x509/crl/crl_issuer.h"

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_names.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/internal/crl_layout.h"
#include "toolkit/x509/internal/key_checks.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;

namespace {
// Tests whether a certificate may have issued a CRL, and checks the CRL's signature.
// IsCRLIssuerCandidate compares key usage, key identifiers and names without touching the
// signature. CheckCRLSignature takes the key out of a certificate and passes it to
// CheckCRLSignatureWithKey, which a caller holding a key can use directly. VerifyCRLIssuedBy joins
// both halves, so the signature is checked only for a certificate that passed the first test.
constexpr std::uint8_t kCRLSignBit = 0x02;  // of the keyUsage BIT STRING's first octet
}  // namespace

bool IsCRLIssuerCandidate(TASN1Struct* crl, TASN1Struct* cert) {
  if (KeyUsageLacks(cert, kCRLSignBit)) return false;
  TX509Extension aki;
  // Identifiers can only rule a certificate out: when either side has none, the decision falls to
  // the names below.
  if (FindCRLExtension(crl, "2.5.29.35", aki) == 0) {
    const std::string authority = KeyIdentifierOf(aki.extnValue.get());
    const std::string subject = authority.empty() ? std::string() : QuietSubjectKeyIdentifier(cert);
    if (!subject.empty() && subject != authority) return false;
  }
  TASN1Struct* issuer = nullptr;
  TASN1Struct* subject = nullptr;
  if (ExtractCRLIssuerNode(crl, issuer) != 0 || ExtractSubjectNode(cert, subject) != 0)
    return false;
  return NamesMatch(issuer, subject);
}

TSignatureCheck CheckCRLSignatureWithKey(TASN1Struct* crl, const TSignerKey& key) {
  const TASN1Struct* signedCopy = crl_layout::TbsListField(crl, crl_layout::kSignature);
  const TASN1Struct* outer = Tbs(crl) != nullptr ? Item(crl, 1) : nullptr;
  TX509AlgorithmIdentifier algorithm;
  if (signedCopy == nullptr || outer == nullptr ||
      InterpretAlgorithmIdentifier(signedCopy, algorithm) != 0)
    return TSignatureCheck::kMalformed;
  // The outer algorithm lies outside the signed octets, so it must agree with the copy inside them
  // before the signature is checked.
  if (!AlgorithmIdentifiersAgree(signedCopy, outer)) return TSignatureCheck::kAlgorithmsDisagree;
  return CheckSignature(crl, algorithm, key, TSignatureForm::kStandard);
}

TSignatureCheck CheckCRLSignature(TASN1Struct* crl, const TASN1Struct* issuer) {
  TSignerKey key;
  const TSignatureCheck usable = SignerKeyCheck(issuer, key);
  // An unusable key returns its own reason, and the CRL is not examined.
  return usable != TSignatureCheck::kValid ? usable : CheckCRLSignatureWithKey(crl, key);
}

bool VerifyCRLSignature(TASN1Struct* crl, const TASN1Struct* issuer) {
  return CheckCRLSignature(crl, issuer) == TSignatureCheck::kValid;
}

bool VerifyCRLIssuedBy(TASN1Struct* crl, TASN1Struct* issuer) {
  return IsCRLIssuerCandidate(crl, issuer) && VerifyCRLSignature(crl, issuer);
}

}  // namespace halvex
