// halvex cert: certificates on the command line ("show" their fields,
// "verify" a signature against an issuer's key).
#include <cstdio>

#include "toolkit/x509/cert/cert_signature.h"
#include "tools/halvex/cert_text.h"
#include "tools/halvex/command.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {
namespace {

// Prints certificates or checks one certificate's signature against an issuer's public key.
// RunCert picks the subcommand and passes on the remaining arguments; RunShow and RunVerify check
// those before they call StartX509 and read files. Usage errors leave as exceptions, while a
// signature that does not hold is an ordinary result with its own exit status.
const char kCertHelp[] =
    "usage: halvex cert show FILE\n"
    "       halvex cert verify --issuer ISSUER CERT\n\n"
    "show prints every certificate of FILE (DER, or PEM with any number of\n"
    "CERTIFICATE blocks): version, serial number, signature algorithm, issuer,\n"
    "validity, subject, public key (algorithm, size, curve) and the extensions,\n"
    "decoded where the certificate readers decode them (basic constraints, key\n"
    "usage, key identifiers, alternative names, CRL distribution points,\n"
    "extended key usage, policies), others as hexadecimal with their OID and\n"
    "criticality.\n\n"
    "verify checks CERT's signature with the public key of ISSUER (the first\n"
    "certificate of each file; the same file for a self-signed one) and says\n"
    "why when it does not hold: the algorithm copies disagree, the algorithm\n"
    "is unknown or does not suit the issuer's key kind, the key cannot check\n"
    "signatures, or the signature is bad. Only the signature is checked, not\n"
    "names, validity or constraints.\n\n"
    "FILE \"-\" reads standard input. Exit status: 0 shown / valid, 1 invalid,\n"
    "2 usage or input error.\n";

int RunShow(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("show takes one FILE");
  StartX509();
  // The whole file is read before anything is printed, so a read that throws leaves no partial
  // listing on standard output.
  const std::vector<ASN1Ref> certs = ReadCertificates(args[0]);
  for (std::size_t i = 0; i < certs.size(); ++i) {
    if (i > 0) std::fputc('\n', stdout);
    std::fputs(CertificateText(certs[i].get()).c_str(), stdout);
  }
  return kExitOk;
}

// Options and the operand may come in either order. A repeated --issuer replaces the earlier one,
// but a second CERT is an error.
int RunVerify(const std::vector<std::string>& args) {
  std::string issuer_path, cert_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--issuer") {
      // Steps onto the value and checks the bound before it is used; the value is taken as it is,
      // even with a leading dash.
      if (++i == args.size()) throw UsageError("--issuer needs a FILE");
      issuer_path = args[i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw UsageError("unknown option " + args[i]);
    } else if (cert_path.empty()) {
      cert_path = args[i];
    } else {
      throw UsageError("verify takes one CERT");
    }
  }
  if (issuer_path.empty() || cert_path.empty())
    throw UsageError("verify needs --issuer ISSUER CERT");
  StartX509();
  ASN1Ref issuer = ReadCertificate(issuer_path);
  ASN1Ref cert = ReadCertificate(cert_path);
  const TSignatureCheck check = CheckCertificateSignature(cert.get(), issuer.get());
  if (check == TSignatureCheck::kValid) {
    std::puts("valid");
    return kExitOk;
  }
  std::printf("invalid: %s\n", SignatureCheckText(check));
  return kExitVerdictFailed;
}

int RunCert(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("show or verify expected");
  // The emptiness check above must come first, since begin() + 1 is not valid on an empty vector.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "show") return RunShow(rest);
  if (args[0] == "verify") return RunVerify(rest);
  throw UsageError("unknown subcommand " + args[0]);
}

}  // namespace
}  // namespace halvex::cli

// This stands outside the namespace, so the names are qualified; members of the unnamed namespace
// can still be reached that way within the same source file.
HALVEX_COMMAND(halvex::cli::Command{"cert", "show certificates, verify a certificate's signature",
                                    halvex::cli::kCertHelp, halvex::cli::RunCert});
