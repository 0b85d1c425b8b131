// Decoding a store image, its layout and its signature.
#include "toolkit/x509/store_file/store_image.h"

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;

namespace {

[[noreturn]] void Bad(const std::string& what) {
  throw EInvalidStoreImage("Invalid store image: " + what);
}

bool IsConstructedContext(const TASN1Struct* node, std::uint32_t tag) {
  return IsContext(node, tag) && node->Constructed();
}

// Every item of a list must be a SEQUENCE (a Certificate, a
// CertificateList); what is inside is for their readers.
void CheckSequences(const TASN1Struct* list, const char* what) {
  for (std::int32_t i = 0; i < Count(list); ++i)
    if (!IsSequence(list->Items(i)))
      Bad(std::string(what) + " " + std::to_string(i) + " is no SEQUENCE");
}

void CheckPolicyList(const TASN1Struct* list, const char* what) {
  for (std::int32_t i = 0; i < Count(list); ++i)
    if (!IsPrimitive(list->Items(i), kTagOID) || Contents(list->Items(i)).empty())
      Bad(std::string(what) + " " + std::to_string(i) + " is no OBJECT IDENTIFIER");
}

void CheckSMIMEList(const TASN1Struct* list) {
  for (std::int32_t i = 0; i < Count(list); ++i) {
    const TASN1Struct* entry = list->Items(i);
    if (!IsSequence(entry) || Count(entry) != 2 || !IsPrimitive(entry->Items(0), kTagOctetString) ||
        !IsSet(entry->Items(1)))
      Bad("S/MIME capability entry " + std::to_string(i) +
          " is no SEQUENCE { OCTET STRING, SET OF AlgorithmIdentifier }");
  }
}

std::vector<std::string> PoliciesOf(const TASN1Struct* list) {
  std::vector<std::string> policies;
  for (std::int32_t i = 0; i < Count(list); ++i) policies.push_back(list->Items(i)->AsOIDString());
  return policies;
}

}  // namespace

TStoreImage::TStoreImage(ASN1Ref document) : FDocument(std::move(document)) { CheckLayout(); }

TStoreImage TStoreImage::Read(Stream& stream) {
  ASN1Ref document = ASN1Ref::Create();
  // Read-only: the nodes keep the octets they were read from, and the
  // signature is checked over exactly those.
  document->SetReadOnly(true);
  ASN1FromStream(stream, document);
  return TStoreImage(std::move(document));
}

TStoreImage TStoreImage::Decode(std::string_view der) {
  ASN1Ref document = ASN1Ref::Create();
  document->SetReadOnly(true);
  ASN1FromString(der, document);
  return TStoreImage(std::move(document));
}

TStoreImage TStoreImage::Of(ASN1Ref document) {
  if (!document) Bad("no document");
  return TStoreImage(std::move(document));
}

void TStoreImage::CheckLayout() {
  const TASN1Struct* document = FDocument.get();
  if (!IsSequence(document) || Count(document) != 3)
    Bad("no SEQUENCE { certList, signatureAlgorithm, signature }");
  FCertList = document->Items(0);
  if (!IsSequence(FCertList)) Bad("certList is no SEQUENCE");
  if (!IsSequence(document->Items(1))) Bad("signatureAlgorithm is no SEQUENCE");
  if (!IsPrimitive(document->Items(2), kTagBitString)) Bad("signature is no BIT STRING");

  const std::int32_t count = Count(FCertList);
  if (count < 3) Bad("certList lacks the signer slot, the certificates or the CRLs");
  FSignerSlot = FCertList->Items(0);
  FCertificates = FCertList->Items(1);
  FCRLs = FCertList->Items(2);
  if (!IsConstructedContext(FSignerSlot, 0) || Count(FSignerSlot) != 1 ||
      !IsSequence(FSignerSlot->Items(0)))
    Bad("the signer slot is no [0] holding one SEQUENCE");
  if (!IsSequence(FCertificates)) Bad("the certificate list is no SEQUENCE");
  if (!IsSequence(FCRLs)) Bad("the CRL list is no SEQUENCE");
  CheckSequences(FCertificates, "certificate");
  CheckSequences(FCRLs, "CRL");

  // [1], [2], [3] follow in this order, each at most once.
  std::uint32_t last = 0;
  for (std::int32_t i = 3; i < count; ++i) {
    TASN1Struct* element = FCertList->Items(i);
    const std::uint32_t tag = element->Tag();
    if (element->Cls() != kClsContext || !element->Constructed() || tag < 1 || tag > 3 ||
        tag <= last)
      Bad("certList element " + std::to_string(i) + " is none of [1], [2], [3] in that order");
    last = tag;
    if (tag == 1) {
      CheckPolicyList(element, "required policy");
      FRequired = element;
    } else if (tag == 2) {
      CheckPolicyList(element, "accepted policy");
      FAccepted = element;
    } else {
      CheckSMIMEList(element);
      FSMIME = element;
    }
  }
}

TASN1Struct* TStoreImage::SignerCertificate() const noexcept {
  TASN1Struct* signer = FSignerSlot->Items(0);
  return Count(signer) == 0 ? nullptr : signer;
}

std::int32_t TStoreImage::CertificateCount() const noexcept { return Count(FCertificates); }

TASN1Struct* TStoreImage::Certificate(std::int32_t index) const noexcept {
  return index < 0 || index >= CertificateCount() ? nullptr : FCertificates->Items(index);
}

std::int32_t TStoreImage::CRLCount() const noexcept { return Count(FCRLs); }

TASN1Struct* TStoreImage::CRL(std::int32_t index) const noexcept {
  return index < 0 || index >= CRLCount() ? nullptr : FCRLs->Items(index);
}

std::vector<std::string> TStoreImage::RequiredPolicies() const { return PoliciesOf(FRequired); }

std::vector<std::string> TStoreImage::AcceptedPolicies() const { return PoliciesOf(FAccepted); }

bool TStoreImage::SignatureValid() const {
  const TASN1Struct* signer = SignerCertificate();
  if (signer == nullptr) return false;
  try {
    return VerifySignedStructure(FDocument.get(), signer, false);
  } catch (const Exception&) {
    // A signer key or signature the arithmetic refuses: no valid signature.
    return false;
  }
}

void TStoreImage::CheckSignature() const {
  if (!SignatureValid()) throw EStoreImageSignature();
}

TStoreImage ReadVerifiedStoreImage(Stream& stream) {
  TStoreImage image = TStoreImage::Read(stream);
  image.CheckSignature();
  return image;
}

}  // namespace halvex
