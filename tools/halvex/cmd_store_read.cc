// halvex store show and verify: what a store image holds, and whether its
// signature verifies.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/store_file/store_image.h"
#include "tools/halvex/cert_text.h"
#include "tools/halvex/store_subcommands.h"

namespace halvex::cli {
namespace {

// Reads a store image and either lists its contents or reports whether its signature verifies.
// Both handlers go through ReadImage, which fetches all entries once, so a damaged file fails
// before anything is printed. RunShow gathers the listing in one string, with a placeholder where
// a field does not read. RunVerify reduces the image to one word and an exit code.
const char kShowHelp[] =
    "usage: halvex store show FILE\n\n"
    "Lists a store image: whether its signature verifies and who signed it,\n"
    "then one line per certificate in index order, its fields separated by\n"
    "TAB: index, subject=, issuer=, notBefore=, notAfter=, keyUsage=, md5=\n"
    "(the MD5 fingerprint of its encoding, the catalogue's CertId), then one\n"
    "line per CRL (index, issuer=, thisUpdate=, nextUpdate=, entries=) and\n"
    "the required and accepted policies. Fields that do not read show as\n"
    "(unreadable). Exit status: 0 listed (whatever the signature), 2 FILE is\n"
    "no store image.\n";

const char kVerifyHelp[] =
    "usage: halvex store verify FILE\n\n"
    "Checks a store image's signature with the key of the certificate in its\n"
    "signer slot, as the store does when it loads the file (no trust decision\n"
    "is made about that certificate). Prints \"valid\" and exits 0, or prints\n"
    "\"invalid\" and exits 1; exits 2 when FILE is no store image.\n";

TStoreImage ReadImage(const std::string& path) {
  // Stays outside the try: ReadInput's errors already name the path, and a missing file should not
  // be reported as a bad image.
  const std::string bytes = ReadInput(path);
  LoadStoreModules();
  try {
    TStoreImage image = TStoreImage::Decode(bytes);
    // The results are dropped on purpose. Fetching the entries here makes one that throws do so
    // inside the try, where the error gains the path, and not halfway through a listing.
    for (std::int32_t i = 0; i < image.CertificateCount(); ++i) image.Certificate(i);
    for (std::int32_t i = 0; i < image.CRLCount(); ++i) image.CRL(i);
    return image;
  } catch (const Exception& e) {
    throw std::runtime_error(path + ": not a store image: " + e.what());
  }
}

// Takes the extractor as a parameter, so subjects, issuers and CRL issuers share one rule: 0 means
// the name was read, and any other result gives the placeholder.
std::string NameOf(int (*extract)(const TASN1Struct*, TASN1Struct*&), TASN1Struct* value) {
  TASN1Struct* name = nullptr;
  return extract(value, name) == 0 ? NameText(name) : "(unreadable)";
}

// Keeps "no restriction" apart from "could not be read". Catching the exception here lets the rest
// of the line and the listing go on.
std::string KeyUsageOf(TASN1Struct* cert) {
  try {
    const TKeyUsage usage = ExtractKeyUsage(cert);
    return usage == kUnrestrictedKeyUsage ? "(unrestricted)" : KeyUsageText(usage);
  } catch (const Exception&) {
    return "(unreadable)";
  }
}

std::string CertificateLine(std::int32_t index, TASN1Struct* cert) {
  TDateTime notBefore = 0, notAfter = 0;
  // One call yields both dates, so they turn unreadable together.
  const bool dated = ExtractValidity(cert, notBefore, notAfter) == 0;
  const std::string_view span = cert->SourceSpan();
  // Hashes the octets as they were read where the node still has them, since encoding again could
  // change the fingerprint. Keep the digest in this statement: the view may refer to the temporary
  // string from EncodeToString, which lasts until the statement ends.
  std::string md5 = OctetsToHex(DigestOf(haMD5, span.empty() ? cert->EncodeToString() : span));
  return std::to_string(index) + "\tsubject=" + NameOf(ExtractSubjectNode, cert) +
         "\tissuer=" + NameOf(ExtractIssuerNode, cert) +
         "\tnotBefore=" + (dated ? TimeText(notBefore) : "(unreadable)") +
         "\tnotAfter=" + (dated ? TimeText(notAfter) : "(unreadable)") +
         "\tkeyUsage=" + KeyUsageOf(cert) + "\tmd5=" + md5 + "\n";
}

std::string CRLLine(std::int32_t index, TASN1Struct* crl) {
  TDateTime thisUpdate = 0, nextUpdate = 0;
  // A negative result means thisUpdate did not read. A positive one still shows thisUpdate but
  // prints nextUpdate as "(none)", as does a result of 0 with nextUpdate left at 0.
  const int updates = ExtractCRLUpdates(crl, thisUpdate, nextUpdate);
  TX509RevokedCertificates entries;
  const int read = ExtractRevokedCertificates(crl, entries);
  return std::to_string(index) + "\tissuer=" + NameOf(ExtractCRLIssuerNode, crl) +
         "\tthisUpdate=" + (updates >= 0 ? TimeText(thisUpdate) : "(unreadable)") +
         "\tnextUpdate=" + (updates == 0 && nextUpdate != 0 ? TimeText(nextUpdate) : "(none)") +
         "\tentries=" + (read < 0 ? "(unreadable)" : std::to_string(entries.Count())) + "\n";
}

// Two policies give "label 1.2.3, 1.2.4"; an empty list gives "label (none)".
std::string PolicyLine(const char* label, const std::vector<std::string>& policies) {
  std::string line = label;
  for (std::size_t i = 0; i < policies.size(); ++i) line += (i ? ", " : " ") + policies[i];
  return line + (policies.empty() ? " (none)\n" : "\n");
}

int RunShow(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("expected one FILE");
  const TStoreImage image = ReadImage(args[0]);
  std::string out =
      std::string("signature: ") + (image.SignatureValid() ? "valid" : "INVALID") + "\nsigner: ";
  // The signer slot may be empty, in which case the pointer is null and must not reach NameOf.
  TASN1Struct* signer = image.SignerCertificate();
  out += signer != nullptr ? NameOf(ExtractSubjectNode, signer) : "(empty slot)";
  out += "\ncertificates: " + std::to_string(image.CertificateCount()) + "\n";
  for (std::int32_t i = 0; i < image.CertificateCount(); ++i)
    out += CertificateLine(i, image.Certificate(i).get());
  out += "crls: " + std::to_string(image.CRLCount()) + "\n";
  for (std::int32_t i = 0; i < image.CRLCount(); ++i) out += CRLLine(i, image.CRL(i).get());
  out += PolicyLine("required policies:", image.RequiredPolicies());
  out += PolicyLine("accepted policies:", image.AcceptedPolicies());
  // Printing once at the end means that an exception while the text is built leaves standard
  // output empty.
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

int RunVerify(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("expected one FILE");
  const bool valid = ReadImage(args[0]).SignatureValid();
  std::puts(valid ? "valid" : "invalid");
  // The verdict goes to standard output as a single word for scripts, and the explanation to
  // standard error.
  if (!valid)
    std::fprintf(stderr, "halvex store verify: %s: %s\n", args[0].c_str(), kNoValidSignature);
  return valid ? kExitOk : kExitVerdictFailed;
}

}  // namespace

HALVEX_STORE_SUBCOMMAND(StoreSubcommand{"show", "list the certificates, CRLs and policies",
                                        kShowHelp, RunShow});
HALVEX_STORE_SUBCOMMAND(StoreSubcommand{"verify", "check the signature (exit 0 valid, 1 invalid)",
                                        kVerifyHelp, RunVerify});

}  // namespace halvex::cli
