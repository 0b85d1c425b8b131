// halvex crl: revocation lists on the command line ("show" their fields,
// "verify" one against its issuer, "check" a certificate against one,
// "create" and "revoke" to run a small CA's lists).
#include <cstdio>
#include <stdexcept>

#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_names.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/crl_scope.h"
#include "tools/halvex/cert_text.h"
#include "tools/halvex/command.h"
#include "tools/halvex/crl_issue.h"
#include "tools/halvex/crl_text.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {
namespace {

// Shows, verifies and searches certificate revocation lists, and passes create and revoke on to
// RunCRLCreate and RunCRLRevoke. RunVerify and RunCheck share two helpers, IssuerRefusal and
// SignatureRefusal, which return an empty string for "no objection" and otherwise the reason in
// words. The issuer is judged before the signature, so the first failing rule is the one reported.
// In RunCheck exit status 1 is kept for a revoked certificate, and lists that cannot be used raise
// exceptions instead.
const char kCRLHelp[] =
    "usage: halvex crl show FILE\n"
    "       halvex crl verify --issuer ISSUER CRL\n"
    "       halvex crl check --crl CRL [--issuer ISSUER] CERT\n"
    "       halvex crl create --ca CA --key KEY --out FILE [options]\n"
    "       halvex crl revoke --ca CA --key KEY [--crl CRL]... --out FILE [options] CERT\n\n"
    "show prints every revocation list of FILE (DER, or PEM with X509 CRL blocks):\n"
    "version, algorithm, issuer, update times, the CRL extensions (key identifier,\n"
    "alternative names, CRL number, delta CRL indicator, issuing distribution\n"
    "point), and every entry with its reason, invalidity date and hold\n"
    "instruction, laid out as openssl crl -text shows them.\n\n"
    "verify checks that ISSUER issued CRL: its keyUsage allows cRLSign, the\n"
    "CRL's issuer and authority key identifier name it, and the signature\n"
    "verifies under its key; it says which of these fails.\n\n"
    "check looks CERT's serial number up in CRL and says whether it is revoked,\n"
    "with the date, reason and invalidity date. The CRL must name CERT's issuer;\n"
    "with --issuer it must also verify under that certificate, which must have\n"
    "issued CERT. A delta CRL covers only what changed since its base CRL; an\n"
    "entry removeFromCRL counts as not revoked.\n\n"
    "create writes a new, empty CRL for CA signed with KEY:\n"
    "    --number N          cRLNumber (default 1)\n"
    "    --base N            a delta CRL on base CRL N (below --number)\n"
    "    --scope-uri URI     the issuing distribution point's name (repeatable)\n"
    "    --only-user, --only-ca, --indirect, --reasons R1,R2\n"
    "                        the rest of the issuing distribution point\n"
    "revoke writes the next CRLs with CERT revoked: one for each of CERT's CRL\n"
    "distribution points that covers the reason (a certificate without any goes\n"
    "on the CA's complete CRL), holding the entries of the --crl file of the same\n"
    "scope, numbered above every --crl of the CA. The first goes to FILE, more to\n"
    "FILE-2, FILE-3, ... (before the extension); FILE may be the --crl file.\n"
    "    --reason R          unspecified (default), keyCompromise, CACompromise,\n"
    "                        affiliationChanged, superseded, cessationOfOperation,\n"
    "                        certificateHold, removeFromCRL, privilegeWithdrawn,\n"
    "                        AACompromise, or the code\n"
    "    --invalidity-date D YYYYMMDDhhmmssZ or YYYY-MM-DD [hh:mm:ss], UTC\n"
    "    --hold-instruction H  none, callissuer, reject or an OID\n"
    "create and revoke take:\n"
    "    --key KEY           the CA's private key (RSA, DSA or EC; PEM or DER,\n"
    "                        PKCS #8 or traditional, as halvex sig reads keys)\n"
    "    --hash H            sha256 (default), sha1, sha224, sha384, sha512\n"
    "    --pss               RSASSA-PSS instead of PKCS #1 v1.5 (RSA keys)\n"
    "    --days N            nextUpdate N days after now (default 30)\n"
    "    --pem               write PEM (X509 CRL) instead of DER\n\n"
    "FILE \"-\" reads standard input. Exit status: 0 shown / valid / not revoked /\n"
    "written, 1 invalid / revoked / nothing to revoke in, 2 usage or input error.\n";

int RunShow(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("show takes one FILE");
  StartX509();
  // Reads every list before printing the first, so an exception from reading leaves standard
  // output empty.
  const std::vector<ASN1Ref> crls = ReadCRLs(args[0]);
  for (std::size_t i = 0; i < crls.size(); ++i) {
    if (i > 0) std::fputc('\n', stdout);
    std::fputs(CRLText(crls[i].get()).c_str(), stdout);
  }
  return kExitOk;
}

// Why issuer may not have issued crl; empty when it may.
std::string IssuerRefusal(TASN1Struct* crl, TASN1Struct* issuer) {
  // This call alone decides. Everything after it only finds out which condition failed, so a
  // change to the rule must be matched by the explanations below.
  if (IsCRLIssuerCandidate(crl, issuer)) return {};
  // 511 has the nine low bits set, as many as X.509 defines for keyUsage. If the extraction
  // throws, this value stays and a missing cRLSign is not given as the reason.
  TKeyUsage usage = 511;
  try {
    usage = ExtractKeyUsage(issuer);
  } catch (const Exception&) {
  }
  if ((usage & KeyUsageBit(cRLSign)) == 0) return "the issuer's keyUsage lacks cRLSign";
  TASN1Struct* crl_issuer = nullptr;
  TASN1Struct* subject = nullptr;
  // The names are compared only when both nodes were found. If they match and cRLSign is allowed,
  // the key identifiers are what is left to differ.
  if (ExtractCRLIssuerNode(crl, crl_issuer) == 0 && ExtractSubjectNode(issuer, subject) == 0 &&
      NamesMatch(crl_issuer, subject))
    return "the CRL's authorityKeyIdentifier differs from the issuer's subjectKeyIdentifier";
  return "the CRL's issuer is not the issuer's subject";
}

// Returns an empty string when the signature holds under the issuer's key.
std::string SignatureRefusal(TASN1Struct* crl, TASN1Struct* issuer) {
  const TSignatureCheck check = CheckCRLSignature(crl, issuer);
  if (check == TSignatureCheck::kValid) return {};
  // Worded here because the second copy of the algorithm sits in tbsCertList, a field that only
  // CRLs have.
  if (check == TSignatureCheck::kAlgorithmsDisagree)
    return "signatureAlgorithm differs from the signed algorithm (tbsCertList.signature)";
  return SignatureCheckText(check);
}

// The arguments are taken apart before StartX509, except that the issuer option is fetched when
// its file is read.
int RunVerify(const std::vector<std::string>& args) {
  const TCRLArgs a(args, {"issuer"}, {});
  const std::string crl_path = a.Operands(1, "one CRL")[0];
  StartX509();
  ASN1Ref issuer = ReadCertificate(a.One("issuer"));
  ASN1Ref crl = ReadCRL(crl_path);
  std::string why = IssuerRefusal(crl.get(), issuer.get());
  // Runs only when the issuer was accepted, so a signature problem is never reported for a list
  // that belongs to another issuer.
  if (why.empty()) why = SignatureRefusal(crl.get(), issuer.get());
  if (why.empty()) {
    std::puts("valid");
    return kExitOk;
  }
  std::printf("invalid: %s\n", why.c_str());
  return kExitVerdictFailed;
}

// Looks the certificate up in the list after making sure that the list applies to its issuer.
// Without --issuer only the names are compared and no signature is checked.
int RunCheck(const std::vector<std::string>& args) {
  const TCRLArgs a(args, {"crl", "issuer"}, {});
  const std::string cert_path = a.Operands(1, "one CERT")[0];
  const std::string crl_path = a.One("crl");
  StartX509();
  ASN1Ref cert = ReadCertificate(cert_path);
  ASN1Ref crl = ReadCRL(crl_path);
  TX509issuingDistributionPoint scope;
  ExtractIssuingDistributionPoint(crl.get(), scope);
  TASN1Struct* crl_issuer = nullptr;
  TASN1Struct* cert_issuer = nullptr;
  ExtractCRLIssuerNode(crl.get(), crl_issuer);
  // An indirect CRL may cover certificates of issuers other than its own, so the name comparison
  // is skipped for it. A certificate whose issuer cannot be extracted is refused in either case.
  if (ExtractIssuerNode(cert.get(), cert_issuer) != 0 ||
      (!scope.indirectCRL && !NamesMatch(crl_issuer, cert_issuer)))
    throw std::runtime_error(crl_path + ": issued by " + NameText(crl_issuer) + ", not by " +
                             cert_path + "'s issuer " + NameText(cert_issuer));
  // Three things must hold: the issuer may sign this list, the list's signature verifies, and the
  // same issuer issued the certificate. Each failure throws, because returning the verdict status
  // would read as "revoked".
  if (a.Has("issuer")) {
    ASN1Ref issuer = ReadCertificate(a.One("issuer"));
    std::string why = IssuerRefusal(crl.get(), issuer.get());
    if (why.empty()) why = SignatureRefusal(crl.get(), issuer.get());
    if (!why.empty())
      throw std::runtime_error(crl_path + ": not a valid CRL of the issuer: " + why);
    if (!VerifyIssuedBy(cert.get(), issuer.get()))
      throw std::runtime_error(cert_path + ": not issued by " + a.One("issuer"));
  }
  TDateTime this_update = 0, next_update = 0;
  // A next_update of 0 is treated as no date and gives no note. A list past its date is still
  // searched; the note does not change the exit status.
  if (ExtractCRLUpdates(crl.get(), this_update, next_update) == 0 && next_update != 0 &&
      next_update < UtcNow())
    std::printf("note: the CRL's next update (%s) has passed\n", TimeText(next_update).c_str());
  const TCRLNumber base = ExtractBaseCRLNumber(crl.get());
  if (base.Present())
    std::printf("note: a delta CRL on base CRL %s: it lists only what changed since\n",
                base.Decimal().c_str());
  const std::int32_t index = FindRevokedSerial(cert.get(), crl.get());
  TX509RevokedCertificate entry;
  // A negative index means that the list has no entry for the certificate.
  if (index < 0) {
    std::puts("not revoked");
    return kExitOk;
  }
  // An entry exists but cannot be read, so neither "revoked" nor "not revoked" would be a sound
  // answer.
  if (ExtractRevokedCertificate(crl.get(), index, entry) != 0)
    throw std::runtime_error(crl_path + ": the entry of the certificate does not read");
  // Reason code 8 is removeFromCRL in X.509: the entry lifts an earlier hold. It must be tested
  // before the output below, which treats any entry as a revocation.
  if (entry.ReasonCode() == 8) {
    std::printf("not revoked: removed from the CRL on %s\n",
                TimeText(entry.RevocationDate).c_str());
    return kExitOk;
  }
  // A negative code stands for an entry without a reason, which X.509 treats the same as
  // unspecified.
  std::string reason = entry.ReasonCode() < 0 ? "unspecified" : ReasonCodeText(entry.ReasonCode());
  std::printf("revoked on %s, reason: %s\n", TimeText(entry.RevocationDate).c_str(),
              reason.c_str());
  std::fputs(RevokedEntryText(entry, 4).c_str(), stdout);
  return kExitVerdictFailed;
}

// The subcommand name is dropped before the call, so each handler sees only its own options and
// operands.
int RunCRL(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("show, verify, check, create or revoke expected");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "show") return RunShow(rest);
  if (args[0] == "verify") return RunVerify(rest);
  if (args[0] == "check") return RunCheck(rest);
  if (args[0] == "create") return RunCRLCreate(rest);
  if (args[0] == "revoke") return RunCRLRevoke(rest);
  throw UsageError("unknown subcommand " + args[0]);
}

}  // namespace
}  // namespace halvex::cli

// The names are qualified because this stands after the namespace has been closed.
HALVEX_COMMAND(halvex::cli::Command{
    "crl", "show, verify and check revocation lists; create and revoke for a small CA",
    halvex::cli::kCRLHelp, halvex::cli::RunCRL});
