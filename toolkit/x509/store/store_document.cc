// TX509TrustedCertificates: the store image (loading it, the signer slot,
// the policy lists and the S/MIME capabilities it carries).
#include <string>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

using namespace x509_nodes;

namespace {

[[noreturn]] void BadLayout(const char* what) {
  throw Exception(std::string("Invalid store image: ") + what);
}

// The OBJECT IDENTIFIERs of a policy list element as dotted text.
void AppendPolicies(const TASN1Struct* list, std::vector<std::string>& policies) {
  for (std::int32_t i = 0; i < Count(list); ++i)
    if (IsPrimitive(Item(list, i), kTagOID)) policies.push_back(Item(list, i)->AsOIDString());
}

}  // namespace

void TX509TrustedCertificates::LoadFromStream(Stream& stream) {
  ASN1Ref document = ASN1Ref::Create();
  document->SetReadOnly(true);
  ASN1FromStream(stream, document);
  TASN1Struct* list = Item(document.get(), 0);
  TASN1Struct* signer = Item(Item(list, 0), 0);
  if (!IsContext(Item(list, 0), 0) || signer == nullptr ||
      !VerifySignedStructure(document.get(), signer, false))
    throw Exception("Invalid format / No valid signature");
  LoadDocument(document.get());
}

void TX509TrustedCertificates::LoadFromFile(const std::string& fileName) {
  FileStream file(fileName, FileStream::Mode::Read, 0644, /*exclusive=*/true);
  LoadFromStream(file);
}

void TX509TrustedCertificates::LoadDocument(TASN1Struct* document) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  // Everything is read into fresh contents first: a failure leaves the
  // store as it was.
  auto fresh = std::make_unique<store_detail::TStoreContents>();
  const TASN1Struct* list = Item(document, 0);
  if (!IsSequence(document) || Count(document) < 1 || !IsSequence(list) || Count(list) < 3)
    BadLayout("certList");
  TASN1Struct* slot = Item(list, 0);
  TASN1Struct* certificates = Item(list, 1);
  TASN1Struct* crls = Item(list, 2);
  if (!IsContext(slot, 0) || !slot->Constructed() || !IsSequence(certificates) || !IsSequence(crls))
    BadLayout("signer slot, certificate or CRL list");
  fresh->SignerSlot = EncodingOf(slot);
  for (std::int32_t i = 0; i < Count(certificates); ++i) {
    TASN1Struct* cert = Item(certificates, i);
    if (!IsSequence(cert)) BadLayout("a certificate");
    fresh->Certificates.Append(store_detail::TStoredCertificate::Of(cert));
  }
  for (std::int32_t i = 0; i < Count(crls); ++i)
    fresh->CRLs.Put(fresh->CRLs.Count(), store_detail::TStoredCRL::Of(Item(crls, i)));
  std::vector<std::string> required, accepted;
  for (std::int32_t i = 3; i < Count(list); ++i) {
    TASN1Struct* element = Item(list, i);
    if (element == nullptr || element->Cls() != kClsContext || !element->Constructed())
      BadLayout("policy or S/MIME list");
    switch (element->Tag()) {
      case 1:
        fresh->RequiredPolicies = EncodingOf(element);
        AppendPolicies(element, required);
        break;
      case 2:
        fresh->AcceptedPolicies = EncodingOf(element);
        AppendPolicies(element, accepted);
        break;
      case 3:
        fresh->SMIMECapabilities = EncodingOf(element);
        CopyByEncoding(fresh->SMIMEList, element);
        break;
      default: BadLayout("an unknown certList element");
    }
  }
  if (TASN1Struct* algorithm = Item(document, 1)) fresh->SignatureAlgorithm = EncodingOf(algorithm);
  if (TASN1Struct* signature = Item(document, 2)) fresh->Signature = EncodingOf(signature);

  FContents.swap(fresh);
  FModified = false;
  FRequiredPolicies.insert(FRequiredPolicies.end(), required.begin(), required.end());
  FAcceptedPolicies.insert(FAcceptedPolicies.end(), accepted.begin(), accepted.end());
  UpdateCertList();
  NotifyDependents();
}

bool TX509TrustedCertificates::FindSMIMECapabilities(TASN1Struct* Cert,
                                                     TASN1Struct*& Capabilities) {
  const TASN1Struct* list = FContents->SMIMEList.get();
  if (Cert == nullptr || list == nullptr) return false;
  const std::string fingerprint = DigestOf(haMD5, EncodingOf(Cert));
  for (std::int32_t i = 0; i < Count(list); ++i) {
    TASN1Struct* entry = Item(list, i);
    if (IsSequence(entry) && Contents(Item(entry, 0)) == fingerprint && Item(entry, 1) != nullptr) {
      Capabilities = Item(entry, 1);
      return true;
    }
  }
  return false;
}

}  // namespace halvex
