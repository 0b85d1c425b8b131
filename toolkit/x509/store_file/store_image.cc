// Reading a store image by its elements' headers, its layout and its
// signature.
#include "toolkit/x509/store_file/store_image.h"

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/stream.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store_file/internal/der_elements.h"

namespace halvex {

using namespace x509_nodes;
using store_file_detail::TDerElement;

namespace {

[[noreturn]] void Bad(const std::string& what) {
  throw EInvalidStoreImage("Invalid store image: " + what);
}

TDerElement Element(std::string_view data) {
  TDerElement element;
  const char* error = nullptr;
  // ReadElement sets error before its first return, so a false result never hands Bad a null
  // pointer.
  if (!store_file_detail::ReadElement(data, element, error)) Bad(error);
  return element;
}

std::vector<TDerElement> Children(const TDerElement& element) {
  std::vector<TDerElement> children;
  const char* error = nullptr;
  if (!store_file_detail::Children(element, children, error)) Bad(error);
  return children;
}

bool IsUniversal(const TDerElement& e, std::uint32_t tag, bool constructed) {
  return e.Cls == kClsUniversal && e.Tag == tag && e.Constructed == constructed;
}

bool IsSequence(const TDerElement& e) { return IsUniversal(e, kTagSequence, true); }

// A decoded, read-only tree of one element (its octets kept for its
// signature); what does not decode is no store image.
ASN1Ref DecodeElement(std::string_view der, const char* what) {
  // Each call builds a fresh tree, so callers asking twice for the same element get separate
  // nodes.
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  try {
    ASN1FromString(der, node);
  } catch (const Exception& e) {
    Bad(std::string(what) + " does not decode: " + e.what());
  }
  return node;
}

// Every item of a list must be a SEQUENCE (a Certificate, a
// CertificateList); what is inside is for their readers.
std::vector<std::string_view> Sequences(const TDerElement& list, const char* what) {
  // The views point into the buffer behind list. They cover header and contents, so that each item
  // can later be decoded alone.
  std::vector<std::string_view> items;
  for (const TDerElement& item : Children(list)) {
    if (!IsSequence(item))
      Bad(std::string(what) + " " + std::to_string(items.size()) + " is no SEQUENCE");
    items.push_back(item.Whole);
  }
  return items;
}

std::vector<std::string> Policies(const TDerElement& list, const char* what) {
  std::vector<std::string> policies;
  for (const TDerElement& item : Children(list)) {
    // Empty contents are refused here, so OIDToText is only given at least one octet. As the first
    // bad item throws, policies.size() is also the index of the item at hand.
    if (!IsUniversal(item, kTagOID, false) || item.Contents.empty())
      Bad(std::string(what) + " " + std::to_string(policies.size()) + " is no OBJECT IDENTIFIER");
    try {
      policies.push_back(OIDToText(item.Contents));
    } catch (const Exception&) {
      Bad(std::string(what) + " " + std::to_string(policies.size()) + " does not read");
    }
  }
  return policies;
}

// Checks the shape of each entry only: the algorithm identifiers inside the SET are not looked at,
// and nothing is kept.
void CheckSMIMEList(const TDerElement& list) {
  std::size_t index = 0;
  for (const TDerElement& entry : Children(list)) {
    // An entry that is no SEQUENCE gets an empty field list and so fails the same size test as one
    // with the wrong number of fields.
    const std::vector<TDerElement> fields =
        IsSequence(entry) ? Children(entry) : std::vector<TDerElement>{};
    if (fields.size() != 2 || !IsUniversal(fields[0], kTagOctetString, false) ||
        !IsUniversal(fields[1], kTagSet, true))
      Bad("S/MIME capability entry " + std::to_string(index) +
          " is no SEQUENCE { OCTET STRING, SET OF AlgorithmIdentifier }");
    ++index;
  }
}

// The identifier and length octets of an element at the stream's
// position, and so the whole element, read exactly.
std::string ReadWholeElement(Stream& stream) {
  // Octets are taken one at a time because the element's size is unknown until its header ends;
  // reading ahead would consume stream data that follows the element.
  std::string header;
  const auto next = [&] {
    std::uint8_t octet = 0;
    if (stream.Read(&octet, 1) != 1) Bad("the data ends inside an element");
    header += char(octet);
    return octet;
  };
  std::uint8_t octet = next();
  // Up to five tag octets pass here, which can carry 35 bits. The exact 32-bit limit is applied by
  // ReadElement when CheckLayout parses the collected bytes again.
  if ((octet & 0x1F) == 0x1F)
    for (int i = 0; (next() & 0x80) != 0; ++i)
      if (i == 4) Bad("a tag number beyond 32 bits");
  octet = next();
  std::uint64_t length = octet;
  if (octet == 0x80) Bad("an indefinite length (a store image is DER)");
  if (octet > 0x80) {
    if ((octet & 0x7F) > 4) Bad("a length of more than four octets");
    length = 0;
    // With at most four octets the length stays below 4 GiB, so the 64-bit value cannot overflow.
    for (int i = octet & 0x7F; i > 0; --i) length = length << 8 | next();
  }
  // Read in steps, so that a length the data does not have costs nothing.
  std::string bytes = header;
  constexpr std::size_t kStep = 1 << 20;
  // The header is part of bytes and must be left out of the count. A header claiming 3 GiB over a
  // stream with 10 octets left allocates one step of 1 MiB, gets a short read and throws.
  while (bytes.size() - header.size() < length) {
    const std::size_t want =
        std::size_t(std::min<std::uint64_t>(kStep, length - (bytes.size() - header.size())));
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    const std::size_t got = stream.Read(bytes.data() + at, want);
    if (got != want) Bad("the data ends inside an element");
  }
  return bytes;
}

}  // namespace

// The string lives on the heap because the members set by CheckLayout are views into it. Moving
// the image moves only the pointer, whereas moving a short std::string held directly could
// relocate its characters and leave the views dangling.
TStoreImage::TStoreImage(std::string bytes)
    : FBytes(std::make_unique<const std::string>(std::move(bytes))) {
  CheckLayout();
}

TStoreImage TStoreImage::Read(Stream& stream) { return TStoreImage(ReadWholeElement(stream)); }

// The bytes are copied, so der may go away after the call.
TStoreImage TStoreImage::Decode(std::string_view der) {
  // One element; what follows it is not the image's.
  return TStoreImage(std::string(Element(der).Whole));
}

TStoreImage TStoreImage::Of(TASN1Struct* document) {
  if (document == nullptr) Bad("no document");
  return TStoreImage(EncodingOf(document));
}

// Fills the views and lists in one pass and throws at the first mismatch, so no constructed image
// has a bad outer layout. Of the certificates, only the signer is decoded here; a listed
// certificate or CRL with broken contents is noticed when Certificate or CRL is called for it.
void TStoreImage::CheckLayout() {
  const TDerElement document = Element(*FBytes);
  const std::vector<TDerElement> parts =
      IsSequence(document) ? Children(document) : std::vector<TDerElement>{};
  if (parts.size() != 3) Bad("no SEQUENCE { certList, signatureAlgorithm, signature }");
  if (!IsSequence(parts[0])) Bad("certList is no SEQUENCE");
  if (!IsSequence(parts[1])) Bad("signatureAlgorithm is no SEQUENCE");
  if (!IsUniversal(parts[2], kTagBitString, false)) Bad("signature is no BIT STRING");
  // Whole rather than Contents, since the signature is verified over certList with its identifier
  // and length octets.
  FCertList = parts[0].Whole;
  FAlgorithm = parts[1].Whole;
  FSignature = parts[2].Whole;

  const std::vector<TDerElement> list = Children(parts[0]);
  if (list.size() < 3) Bad("certList lacks the signer slot, the certificates or the CRLs");
  // A wrong class, tag or form leaves slot empty, so the size test below reports it too.
  const std::vector<TDerElement> slot =
      list[0].Cls == kClsContext && list[0].Tag == 0 && list[0].Constructed
          ? Children(list[0])
          : std::vector<TDerElement>{};
  if (slot.size() != 1 || !IsSequence(slot[0]))
    Bad("the signer slot is no [0] holding one SEQUENCE");
  if (!IsSequence(list[1])) Bad("the certificate list is no SEQUENCE");
  if (!IsSequence(list[2])) Bad("the CRL list is no SEQUENCE");
  FSignerSlot = list[0].Whole;
  // An empty SEQUENCE in the slot is accepted and means no signer: FSigner stays null and
  // SignatureValid returns false.
  if (!slot[0].Contents.empty()) FSigner = DecodeElement(slot[0].Whole, "the signer certificate");
  FCertificates = Sequences(list[1], "certificate");
  FCRLs = Sequences(list[2], "CRL");

  // [1], [2], [3] follow in this order, each at most once.
  std::uint32_t last = 0;
  // With last starting at 0, tags 1 then 3 pass, while 3 then 1 or a second 2 fail because the tag
  // is not above last.
  for (std::size_t i = 3; i < list.size(); ++i) {
    const TDerElement& element = list[i];
    if (element.Cls != kClsContext || !element.Constructed || element.Tag < 1 || element.Tag > 3 ||
        element.Tag <= last)
      Bad("certList element " + std::to_string(i) + " is none of [1], [2], [3] in that order");
    last = element.Tag;
    if (last == 1) {
      FRequired = Policies(element, "required policy");
      // The encoding is kept beside the parsed policies: for a present but empty [1], FRequired is
      // empty while FRequiredList is not, which tells it from an absent one.
      FRequiredList = element.Whole;
    } else if (last == 2) {
      FAccepted = Policies(element, "accepted policy");
      FAcceptedList = element.Whole;
    } else {
      CheckSMIMEList(element);
      FSMIMEList = element.Whole;
    }
  }
}

std::string_view TStoreImage::CertificateEncoding(std::int32_t index) const noexcept {
  return index < 0 || index >= CertificateCount() ? std::string_view() : FCertificates[index];
}

// An index out of range gives an empty reference, while an entry that does not decode throws. The
// tree is decoded anew on each call and not cached.
ASN1Ref TStoreImage::Certificate(std::int32_t index) const {
  if (index < 0 || index >= CertificateCount()) return {};
  return DecodeElement(FCertificates[index], "a certificate");
}

std::string_view TStoreImage::CRLEncoding(std::int32_t index) const noexcept {
  return index < 0 || index >= CRLCount() ? std::string_view() : FCRLs[index];
}

ASN1Ref TStoreImage::CRL(std::int32_t index) const {
  if (index < 0 || index >= CRLCount()) return {};
  return DecodeElement(FCRLs[index], "a CRL");
}

// An empty reference means the image has no [3]; a present but empty list still has its header
// octets and is decoded.
ASN1Ref TStoreImage::SMIMECapabilityList() const {
  if (FSMIMEList.empty()) return {};
  return DecodeElement(FSMIMEList, "the S/MIME capability list");
}

// The key comes from the signer certificate carried in the image itself. True therefore says that
// certList and signature match that key; whether the signer is one to accept is not decided here.
bool TStoreImage::SignatureValid() const {
  if (!FSigner) return false;
  try {
    const ASN1Ref algorithm = DecodeElement(FAlgorithm, "signatureAlgorithm");
    TX509AlgorithmIdentifier id;
    if (InterpretAlgorithmIdentifier(algorithm.get(), id) != 0) return false;
    // FCertList is the octets as received, not a re-encoding of a tree, so a difference in
    // encoding cannot change what is verified.
    return VerifySignedOctets(FCertList, id, Element(FSignature).Contents, FSigner.get(), false);
  } catch (const Exception&) {
    // A signer key or signature the arithmetic refuses: no valid signature.
    return false;
  }
}

// Turns the yes or no of SignatureValid into an exception; an image without a signer throws as
// well.
void TStoreImage::CheckSignature() const {
  if (!SignatureValid()) throw EStoreImageSignature();
}

// The layout is checked during Read and the signature after it, so a caller gets an image only if
// both pass. When the signature fails, the stream has already moved past the element.
TStoreImage ReadVerifiedStoreImage(Stream& stream) {
  TStoreImage image = TStoreImage::Read(stream);
  image.CheckSignature();
  return image;
}

}  // namespace halvex
