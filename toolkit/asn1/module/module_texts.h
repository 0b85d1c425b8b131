// The module texts the toolkit carries: PKIX-Cert (certificates), PKIX-CRL
// (revocation lists), CryptographicMessageSyntax (CMS) and CertStore (the
// signed store file). Each is a plain .asn file beside this header,
// embedded at build time; the functions return the text with its lines
// joined by CR LF.
#pragma once

#include <string_view>

namespace halvex {

std::string_view PKIXCertModuleText();
std::string_view PKIXCRLModuleText();
std::string_view CMSModuleText();
std::string_view CertStoreModuleText();

}  // namespace halvex
