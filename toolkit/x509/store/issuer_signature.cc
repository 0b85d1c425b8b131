// TX509TrustedCertificates: signature checks against an issuer, with DSA
// and EC domain parameters inherited along the chain, and key sizes.
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_public_key.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

// A result of 64 from ExtractSignerKey is handled as a key that lacks its domain parameters; any
// other non-zero result fails at once.
bool TX509TrustedCertificates::ResolveSignerKeyOf(TASN1Struct* Cert, TSignerKey& Key) {
  const int read = ExtractSignerKey(Cert, Key);
  if (read != 64) return read == 0;
  // The parameters come from the nearest issuer whose key of the same kind
  // has them. The walk is bounded like the chain walk.
  ASN1Ref current(Cert);
  // The bound is the number of held certificates, so issuers that refer to each other in a circle
  // cannot keep the walk going.
  for (std::int32_t step = 0, held = HeldCertificateCount(); step < held; ++step) {
    TIssuerSlot slot;
    if (!FindIssuerSlot(current.get(), slot)) return false;
    ASN1Ref issuer = slot.Node();
    // When the issuer found is the current certificate itself, nothing above it can supply
    // parameters.
    if (slot.Stored().Encoding == x509_nodes::EncodingOf(current.get())) return false;
    TSignerKey theirs;
    const int result = ExtractSignerKey(issuer.get(), theirs);
    // Parameters fit only a key of the same kind, so a change of algorithm ends the inheritance.
    if (theirs.Kind != Key.Kind) return false;
    if (result == 0) {
      if (Key.Kind == 2)
        DLDomainParametersCopy(theirs.DL.Params, Key.DL.Params);
      else
        ECCurveCopy(theirs.EC.Curve, Key.EC.Curve);
      // Cert's key is read a second time, now that Key holds the inherited parameters, and must
      // come out complete.
      return ExtractSignerKey(Cert, Key) == 0;
    }
    if (result != 64) return false;
    // The issuer lacks parameters as well, so the search goes on from it.
    current = issuer;
  }
  return false;
}

bool TX509TrustedCertificates::FindDLParameters(TASN1Struct* Cert, TDLPublicKey& Key) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  TSignerKey key;
  // Key is written only on success, and only for kind 2; FindECParameters does the same for kind
  // 3.
  if (Cert == nullptr || !ResolveSignerKeyOf(Cert, key) || key.Kind != 2) return false;
  DLPublicKeyCopy(key.DL, Key);
  return true;
}

bool TX509TrustedCertificates::FindECParameters(TASN1Struct* Cert, TECPublicKey& Key) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  TSignerKey key;
  if (Cert == nullptr || !ResolveSignerKeyOf(Cert, key) || key.Kind != 3) return false;
  ECPublicKeyCopy(key.EC, Key);
  return true;
}

bool TX509TrustedCertificates::KeyBitSize(TASN1Struct* Cert, std::uint32_t& bits) {
  // The walk up the chain is needed only when the certificate alone does not give the size.
  if (ExtractKeyBitSize(Cert, bits) == 0) return true;
  // A DSA or EC key that inherits its parameters is measured by them.
  TSignerKey key;
  if (!ResolveSignerKeyOf(Cert, key)) return false;
  if (key.Kind == 2)
    bits = MPMSB(key.DL.Params.P);
  else if (key.Kind == 3)
    bits = ECEquivalentBits(MPMSB(key.EC.Curve.P));
  else
    return false;
  return true;
}

bool TX509TrustedCertificates::VerifyWithIssuer(TASN1Struct* Cert, TASN1Struct* Issuer) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  return SignedBy(Cert, Issuer);
}

bool TX509TrustedCertificates::SignedBy(TASN1Struct* Cert, TASN1Struct* Issuer) {
  // The candidate test comes first, so no signature is computed for an issuer that does not match.
  return Cert != nullptr && Issuer != nullptr && IsIssuerCandidate(Cert, Issuer) &&
         SignatureVerifies(Cert, Issuer);
}

bool TX509TrustedCertificates::SignatureVerifies(TASN1Struct* Cert, TASN1Struct* Issuer) {
  TDateTime not_before = 0, not_after = 0, issuer_before = 0, issuer_after = 0;
  // Cert must not begin after Issuer has ended; equal times pass. The current time plays no part
  // here.
  if (ExtractValidity(Cert, not_before, not_after) != 0 ||
      ExtractValidity(Issuer, issuer_before, issuer_after) != 0 || not_before > issuer_after)
    return false;
  TSignerKey key;
  // The issuer's key may itself inherit parameters, so it is resolved through the chain before the
  // signature is checked.
  if (!ResolveSignerKeyOf(Issuer, key)) return false;
  return CheckCertificateSignatureWithKey(Cert, key) == TSignatureCheck::kValid;
}

}  // namespace halvex
