// Certificate files as vellmarkctl takes them, read strictly: PEM whose
// every block is a certificate ("CERTIFICATE", "X509 CERTIFICATE", or
// openssl's "TRUSTED CERTIFICATE", whose trust settings are left out), or
// exactly one DER certificate. Anything else (a key, a request, a CRL,
// text, an empty file, DER with bytes after it) is no certificate file,
// and the result says what the file holds instead:
//
//   CertificateFile f = ReadCertificateFile("leaf.key");
//   // f.certificates empty, f.problem "holds a private key (PEM block
//   //   \"PRIVATE KEY\" at line 1), not a certificate"
//
// A certificate is what decodes whole as the X.509 Certificate type of the
// toolkit's PKIX module. Request files are read the same way (RequestsIn).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellmark::ctl {

struct CertificateFile {
  std::string path;
  std::vector<std::string> certificates;  // DER, in file order
  std::string problem;                    // empty when the file is usable
};

// Reads a file ("-" is standard input); a file that cannot be read is a
// problem too ("cannot open file: No such file or directory", "is a
// directory"). Raises nothing for what the file holds.
CertificateFile ReadCertificateFile(const std::string& path);

// The certificates of bytes in either form, or an empty list and what the
// bytes hold instead in problem.
std::vector<std::string> CertificatesIn(std::string_view bytes, std::string& problem);
// The same for certificate requests (PKCS #10): PEM whose every block is a
// "CERTIFICATE REQUEST" or "NEW CERTIFICATE REQUEST", or one DER
// CertificationRequest; a key, a certificate or anything else is refused
// with what it holds, so that it never reaches a signer.
std::vector<std::string> RequestsIn(std::string_view bytes, std::string& problem);

}  // namespace vellmark::ctl
