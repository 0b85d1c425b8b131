// Assembling and signing a store image.
#include "toolkit/x509/store_file/store_image_writer.h"

#include <cstdint>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/mp/dl/dl_schemes.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/if/if_signature.h"
#include "toolkit/util/exception.h"
#include "toolkit/x509/internal/signing_der.h"

namespace halvex {

namespace {

// The capacity Sign allocates and passes to the signature schemes before it trims to the length
// they return. For RSA, whose signature is as long as the modulus, 8192 octets are enough for
// 65536 bits.
constexpr std::size_t kSignatureBuffer = 8192;

// One element: identifier, length, contents.
std::string Element(std::uint8_t cls, bool constructed, std::uint32_t tag,
                    std::string_view contents) {
  // EncodeLength takes a signed 32-bit length; contents above 2^31 - 1 octets would not fit the
  // cast below.
  if (contents.size() > 0x7FFFFFFF) throw Exception("Store image too large");
  std::string der = EncodeIdentifier(cls, constructed, tag);
  der += EncodeLength(std::int32_t(contents.size()));
  der += contents;
  return der;
}

std::string Sequence(std::string_view contents) {
  return Element(kClsUniversal, true, kTagSequence, contents);
}

std::string Joined(const std::vector<std::string>& encodings) {
  std::size_t size = 0;
  for (const std::string& e : encodings) size += e.size();
  std::string all;
  all.reserve(size);
  for (const std::string& e : encodings) all += e;
  return all;
}

// The context tag replaces the SEQUENCE's own tag, so the OID elements follow it directly: tag 1
// gives the identifier octet A1.
std::string PolicyList(std::uint32_t tag, const std::vector<std::string>& policies) {
  std::string oids;
  for (const std::string& policy : policies)
    oids += Element(kClsUniversal, false, kTagOID, TextToOID(policy));
  return Element(kClsContext, true, tag, oids);
}

TSignatureFamily FamilyOf(const TStoreImageKey& key) {
  switch (key.Kind) {
    case TStoreImageKey::kRSA: return TSignatureFamily::kRSAPKCS1;
    case TStoreImageKey::kDSA: return TSignatureFamily::kDSA;
    case TStoreImageKey::kECDSA: return TSignatureFamily::kECDSA;
  }
  return TSignatureFamily::kUnknown;
}

// The signature octets over message.
std::string Sign(const TStoreImageKey& key, std::string_view message) {
  std::string signature(kSignatureBuffer, '\0');
  std::size_t length = 0;
  switch (key.Kind) {
    case TStoreImageKey::kRSA: {
      // The written signatureAlgorithm is chosen from Kind and Hash, not from the key's Scheme, so
      // a key of another scheme is refused here rather than signed under the PKCS #1 v1.5
      // identifier.
      if (key.RSA.Scheme != ifRSA1) throw Exception("Store images are signed with plain RSA keys");
      length = IFSSASignatureGeneration(key.RSA, message.data(), message.size(), signature.size(),
                                        signature.data(), ieEMSA3, key.Hash, key.Hash);
      break;
    }
    case TStoreImageKey::kDSA: {
      // The digest's leftmost bits of Q's length (FIPS 186-3), as the check reads it.
      TDLPrivateKey dsa;
      // The scheme has to be set for this signature, and key is const, so a copy is changed and
      // the caller's key keeps its own scheme. The ECDSA case does the same.
      DLPrivateKeyCopy(key.DSA, dsa);
      dsa.Scheme = dlDSAEMSA1;
      length = DLSSASignatureGeneration(dsa, message.data(), message.size(), signature.size(),
                                        signature.data(), true, key.Hash);
      break;
    }
    case TStoreImageKey::kECDSA: {
      TECPrivateKey ec;
      ECPrivateKeyCopy(key.EC, ec);
      ec.Scheme = ecDSA;
      length = ECSSASignatureGeneration(ec, message.data(), message.size(), signature.size(),
                                        signature.data(), true, key.Hash);
      break;
    }
  }
  // A DER signature varies in length with its two integers; the unused zero octets of the buffer
  // must not reach the BIT STRING.
  signature.resize(length);
  return signature;
}

}  // namespace

// The encodings are joined as given, so each must be one whole DER element. The two SEQUENCEs of
// certificates and CRLs are written even when empty (30 00), because a reader tells them apart by
// position; the optional lists are told apart by their tags.
std::string WriteCertList(const TStoreImageContents& contents) {
  std::string list = Element(kClsContext, true, 0, contents.SignerCertificate);
  list += Sequence(Joined(contents.Certificates));
  list += Sequence(Joined(contents.CRLs));
  if (!contents.RequiredPolicies.empty()) list += PolicyList(1, contents.RequiredPolicies);
  if (!contents.AcceptedPolicies.empty()) list += PolicyList(2, contents.AcceptedPolicies);
  if (!contents.SMIMECapabilities.empty()) {
    std::string entries;
    // The capabilities are already a complete SET OF element and are appended unwrapped, while the
    // fingerprint is raw octets and gets its OCTET STRING header here.
    for (const auto& [fingerprint, capabilities] : contents.SMIMECapabilities)
      entries +=
          Sequence(Element(kClsUniversal, false, kTagOctetString, fingerprint) + capabilities);
    list += Element(kClsContext, true, 3, entries);
  }
  return Sequence(list);
}

std::string WriteStoreImage(const TStoreImageContents& contents, const TStoreImageKey& key) {
  // Looked up before anything is signed, so an unsupported pair of key kind and hash fails early.
  const std::string oid = signing_der::SignatureOID(FamilyOf(key), key.Hash);
  if (oid.empty()) throw Exception("No signature algorithm for this key with this hash");
  const std::string certList = WriteCertList(contents);
  // The signature covers exactly these octets, header included, and the same string is copied into
  // the image below. Building the list a second time for the image could break that match.
  const std::string signature = Sign(key, certList);
  // PKCS #1 v1.5 identifiers carry NULL parameters, the others none.
  std::string algorithm = Element(kClsUniversal, false, kTagOID, TextToOID(oid));
  if (signing_der::TakesNullParameters(oid))
    algorithm += Element(kClsUniversal, false, kTagNull, "");
  std::string image = certList;
  image += Sequence(algorithm);
  // The leading zero octet of a BIT STRING counts its unused bits. A signature of 256 octets thus
  // gives 257 octets of contents, with the length 82 01 01.
  image += Element(kClsUniversal, false, kTagBitString, std::string(1, '\0') + signature);
  return Sequence(image);
}

}  // namespace halvex
