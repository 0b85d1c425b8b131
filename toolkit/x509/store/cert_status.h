// The verdict of adding a certificate or a revocation list to a trusted
// store, with the name and a short meaning of each value for people and
// scripts (halvex store check, vellmarkctl add).
//
//   TCertStatusCode status;
//   store.AddCertificate(cert, true, false, status);
//   std::printf("%s: %s\n", CertStatusName(status), CertStatusMeaning(status));
//   // crcCANotTrusted: no trusted issuer
#pragma once

#include <cstdint>
#include <string_view>

namespace halvex {

enum TCertStatusCode : std::uint8_t {
  crcOK,                      // accepted
  crcExpired,                 // outside its validity (a CRL: its issuer is)
  crcInvalidSignature,        // the signature does not verify
  crcCANotTrusted,            // no trusted issuer
  crcRevoked,                 // revoked by a stored CRL
  crcCAExpiredOrRevoked,      // an issuer in the chain is expired or revoked
  crcConstraintFault,         // basic, name or policy constraints violated
  crcInvalidKeyUsage,         // an issuer may not sign certificates
  crcUnsupportedExtension,    // an unsupported critical extension
  crcSuperseeded,             // a newer CRL of the same scope is stored
  crcSyntax,                  // malformed key, extension or CRL numbering
  crcBaseNotFound,            // a delta CRL whose base CRL is not stored
  crcTrusted,                 // (not produced by the store)
  crcTooSmallKey,             // key smaller than LeastKeyBitSize
  crcPolicyNotAccepted,       // policy requirements not met
  crcDuplicateKeyIdentifier,  // another stored certificate has its key identifier
};
inline constexpr int kCertStatusCount = 16;

// "crcOK" ... "crcDuplicateKeyIdentifier"; "crc?" outside the enumeration.
const char* CertStatusName(TCertStatusCode status) noexcept;
// A few words: "accepted", "no trusted issuer", ...
const char* CertStatusMeaning(TCertStatusCode status) noexcept;
// The value of a name ("crcRevoked", also without the prefix and in any
// case: "revoked"); false for an unknown name.
bool CertStatusFromName(std::string_view name, TCertStatusCode& status) noexcept;

}  // namespace halvex
