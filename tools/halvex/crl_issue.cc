// halvex crl create and revoke: running a small CA's revocation lists.
#include "tools/halvex/crl_issue.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_distribution_points.h"
#include "toolkit/x509/cert/cert_signature.h"
#include "toolkit/x509/crl/crl_collection.h"
#include "toolkit/x509/crl/crl_create.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_revoke.h"
#include "toolkit/x509/crl/crl_signing.h"
#include "toolkit/x509/keys/key_file.h"
#include "tools/halvex/command.h"
#include "tools/halvex/crl_text.h"
#include "tools/halvex/sig_schemes.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {

// ---- options ---------------------------------------------------------------------

TCRLArgs::TCRLArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& switches) {
  // Sorts the arguments into operands, switches and values in one pass. Whatever lacks the leading
  // "--" or is shorter than three characters counts as an operand, so "-" can serve as a path and
  // "-x" is not reported as an unknown option. With days as a value option, "--days 7 leaf.pem"
  // stores "7" under days and leaves leaf.pem as the operand.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
      FOperands.push_back(a);
      continue;
    }
    const std::string name = a.substr(2);
    if (switches.count(name) != 0) {
      FSwitches.insert(name);
    } else if (valueOptions.count(name) != 0) {
      // Steps onto the value, which is taken even if it begins with dashes. Repeats are collected
      // here; whether they are allowed is decided by the accessor, One or All.
      if (++i == args.size()) throw UsageError(a + " needs a value");
      FValues[name].push_back(args[i]);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
}

// Demands exactly one value. The reference points into this object and must not outlive it.
const std::string& TCRLArgs::One(const std::string& name) const {
  const auto found = FValues.find(name);
  if (found == FValues.end()) throw UsageError("missing --" + name);
  if (found->second.size() > 1) throw UsageError("--" + name + " given twice");
  return found->second.front();
}

// The fallback covers absence only: an option given twice still ends in One's usage error.
std::string TCRLArgs::Or(const std::string& name, const std::string& fallback) const {
  return Has(name) ? One(name) : fallback;
}

// Returns a copy, so that an absent option can yield an empty list and callers can loop without a
// test.
std::vector<std::string> TCRLArgs::All(const std::string& name) const {
  const auto found = FValues.find(name);
  return found == FValues.end() ? std::vector<std::string>() : found->second;
}

// The phrase in what completes the message "expected ...". Once the count has matched, callers can
// index the result up to it.
const std::vector<std::string>& TCRLArgs::Operands(std::size_t count, const char* what) const {
  if (FOperands.size() != count) throw UsageError(std::string("expected ") + what);
  return FOperands;
}

namespace {

// ---- option values ---------------------------------------------------------------

std::int32_t ReasonOf(const std::string& text) {
  // The position in this table is the reason code, for example 1 for keyCompromise and 8 for
  // removeFromCRL. RFC 5280 leaves 7 unused, and its slot has to stay so that the later names keep
  // their numbers.
  static const char* const names[] = {
      "unspecified",   "keyCompromise",        "CACompromise",    "affiliationChanged",
      "superseded",    "cessationOfOperation", "certificateHold", "",
      "removeFromCRL", "privilegeWithdrawn",   "AACompromise"};
  const auto lower = [](std::string s) {
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Accepts the name in any letter case or the plain decimal code: "keycompromise" and "1" both
  // give 1, while "01" matches nothing. The bound 10 is the table's last index and has to move
  // with it.
  for (std::int32_t i = 0; i <= 10; ++i) {
    if (*names[i] != '\0' && (lower(names[i]) == lower(text) || std::to_string(i) == text))
      return i;
  }
  throw UsageError("unknown reason '" + text + "' (keyCompromise, CACompromise, ...)");
}

// Maps the short and long names to their OIDs. Any other text must parse as an OID and is then
// returned unchanged; the parsed value itself is not used.
std::string HoldInstructionOf(const std::string& text) {
  if (text == "none" || text == "holdInstructionNone") return "1.2.840.10040.2.1";
  if (text == "callissuer" || text == "holdInstructionCallIssuer") return "1.2.840.10040.2.2";
  if (text == "reject" || text == "holdInstructionReject") return "1.2.840.10040.2.3";
  try {
    TextToOID(text);
  } catch (const Exception&) {
    throw UsageError("unknown hold instruction '" + text +
                     "' (none, callissuer, reject or an OID)");
  }
  return text;
}

// YYYYMMDDhhmmssZ (as openssl ca -crl_compromise takes it), YYYY-MM-DD or
// "YYYY-MM-DD hh:mm:ss", all UTC.
TDateTime UtcDateOf(const std::string& text) {
  TCalendarTime t;
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char z = 0;
  int used = 0;
  // %n stores how many characters were consumed and is not counted in sscanf's result. Comparing
  // it with the text's size refuses trailing characters: "20240501120000Z" gives 7 conversions and
  // 15 of 15 characters.
  const bool compact = std::sscanf(text.c_str(), "%4u%2u%2u%2u%2u%2u%c%n", &y, &mo, &d, &h, &mi, &s,
                                   &z, &used) == 7 &&
                       z == 'Z' && std::size_t(used) == text.size();
  // A text with a time also matches this pattern, but only for its first 10 characters, so the
  // size test sends it on to the full form.
  const bool date_only = !compact &&
                         std::sscanf(text.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) == 3 &&
                         std::size_t(used) == text.size();
  const bool full = !compact && !date_only &&
                    std::sscanf(text.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &s,
                                &used) == 6 &&
                    std::size_t(used) == text.size();
  // The failed compact attempt may have left digits in the time variables. For "2024-05-01" it
  // reads "-0" as a signed number, falls out of step and leaves mi at 1. Skipping the copy keeps
  // that out of the result.
  if (!date_only) {
    t.Hour = std::uint8_t(h), t.Minute = std::uint8_t(mi), t.Second = std::uint8_t(s);
  }
  t.Year = std::uint16_t(y), t.Month = std::uint8_t(mo), t.Day = std::uint8_t(d);
  TDateTime value = 0;
  if (!(compact || date_only || full) || !TryEncodeDateTime(t, value))
    throw UsageError("bad date '" + text + "' (YYYYMMDDhhmmssZ or YYYY-MM-DD [hh:mm:ss], UTC)");
  return value;
}

// The result is added to a TDateTime, which counts in days, so 0.5 means twelve hours. Writing the
// test as !(days > 0) refuses NaN too, and the upper limit refuses infinity.
double DaysOf(const TCRLArgs& a) {
  const std::string text = a.Or("days", "30");
  char* end = nullptr;
  const double days = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(days > 0) || days > 36600)
    throw UsageError("--days takes a positive number of days");
  return days;
}

TCRLNumber NumberOf(const TCRLArgs& a, const std::string& name, const std::string& fallback) {
  TCRLNumber number;
  if (!TCRLNumber::FromDecimal(a.Or(name, fallback), number))
    throw UsageError("--" + name + " takes a decimal number");
  return number;
}

// The signer of the CA's key file, with the hash of --hash (sha256).
std::unique_ptr<TPrivateKeyCRLSigner> SignerOf(const TCRLArgs& a) {
  THashAlgorithm hash = haSHA256;
  if (a.Has("hash") && !ParseHashName(a.One("hash"), hash))
    throw UsageError("unknown hash '" + a.One("hash") + "'");
  // Settled before the try, so that a missing or repeated --key stays a usage error.
  const std::string path = a.One("key");
  try {
    auto signer =
        std::make_unique<TPrivateKeyCRLSigner>(ReadKeyFile(ReadInput(path)), hash, a.Switch("pss"));
    // DSA, ECDSA and PSS draw random data while signing, so the source has to be ready before the
    // signer is used.
    EnsureRandomSource();
    return signer;
  } catch (const Exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

// RunCRLCreate throws this text whole, while RunCRLRevoke cuts off the leading "not signed: " by
// its length. The prefix must stay as it is, or both places must change.
const char kSignFailed[] =
    "not signed: the key does not belong to the CA certificate, or the CA may not sign CRLs "
    "(its keyUsage lacks cRLSign)";

// path, or path with "-2", "-3", ... before its extension.
std::string NumberedPath(const std::string& path, std::size_t i) {
  // The first file keeps the given name. For "out/ca.crl" index 1 gives "out/ca-2.crl". Standard
  // output has no name to number, so several CRLs follow one another there.
  if (i == 0 || path == "-") return path;
  const std::filesystem::path p(path);
  return (p.parent_path() /
          (p.stem().string() + "-" + std::to_string(i + 1) + p.extension().string()))
      .string();
}

// Shows the first full name if it is a URI, which is tag 6 in X.509's GeneralName. Tag 255 marks a
// scope without a distribution point and is shown as "complete".
std::string ScopeName(TASN1Struct* crl) {
  TX509issuingDistributionPoint scope;
  ExtractIssuingDistributionPoint(crl, scope);
  if (scope.distributionPoint.Tag == 0 && !scope.distributionPoint.fullName.empty() &&
      scope.distributionPoint.fullName[0].Tag == 6)
    return scope.distributionPoint.fullName[0].uniformResourceIdentifier;
  return scope.distributionPoint.Tag == 255 ? "complete" : "distribution point";
}

void Report(const std::string& path, TASN1Struct* crl) {
  TX509RevokedCertificates entries;
  ExtractRevokedCertificates(crl, entries);
  // When the CRL itself goes to standard output, the report moves to standard error so that it
  // does not mix with the data.
  std::fprintf(path == "-" ? stderr : stdout, "wrote %s: CRL number %s, %d %s, scope %s\n",
               path.c_str(), ExtractCRLNumber(crl).Decimal().c_str(), entries.Count(),
               entries.Count() == 1 ? "entry" : "entries", ScopeName(crl).c_str());
}

}  // namespace

// ---- create ------------------------------------------------------------------------

int RunCRLCreate(const std::vector<std::string>& args) {
  const TCRLArgs a(args,
                   {"ca", "key", "out", "number", "base", "days", "hash", "scope-uri", "reasons"},
                   {"pss", "pem", "only-user", "only-ca", "indirect"});
  // Arguments that are not options were gathered as operands, so a stray word is caught here and
  // not silently ignored.
  a.Operands(0, "no operands (the options say everything)");
  StartX509();
  InstallCRLSigning();
  ASN1Ref ca = ReadCertificate(a.One("ca"));
  const std::string out = a.One("out");
  auto signer = SignerOf(a);
  const TCRLNumber number = NumberOf(a, "number", "1");
  // Without --base the base equals the number. The empty fallback is not used, because NumberOf is
  // called only when the option is present.
  const TCRLNumber base = a.Has("base") ? NumberOf(a, "base", "") : number;
  if (number < base) throw UsageError("--base must not be above --number");
  TX509issuingDistributionPoint scope;
  for (const std::string& uri : a.All("scope-uri")) {
    // Tag 0 selects the fullName form. It is set inside the loop so that a run without --scope-uri
    // keeps the scope's default tag; repeated URIs become further names of the same point.
    scope.distributionPoint.Tag = 0;
    TX509GeneralName& name = scope.distributionPoint.fullName.emplace_back();
    name.Tag = 6;
    name.uniformResourceIdentifier = uri;
  }
  if (a.Switch("only-user") && a.Switch("only-ca"))
    throw UsageError("--only-user and --only-ca exclude each other");
  scope.onlyContainsUserCerts = a.Switch("only-user");
  scope.onlyContainsCACerts = a.Switch("only-ca");
  scope.indirectCRL = a.Switch("indirect");
  if (a.Has("reasons")) {
    // Starts from no reasons, so that the result holds just the listed ones. Without --reasons the
    // default is left alone.
    scope.onlySomeReasons = 0;
    std::string list = a.One("reasons");
    // For "keyCompromise,superseded" (24 characters) the first comma is at 13 and start becomes
    // 14. The next search finds none, min turns that into 24, and start becomes 25, which ends the
    // loop. Because of the <=, an empty item after a trailing comma still reaches ReasonOf and is
    // refused.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      scope.onlySomeReasons |= ReasonFlagsOfCode(ReasonOf(list.substr(start, comma - start)));
      start = comma + 1;
    }
  }
  // Read once, so that the validity period is exactly the given number of days.
  const TDateTime now = UtcNow();
  ASN1Ref crl;
  CreateCRL(crl, ca.get(), {}, scope, base, number, now + DaysOf(a), now);
  TCertificateList list(nullptr, crl.get());
  TCertificate ca_wrapper(nullptr, ca.get());
  // Signing reports refusal by returning false. Throwing here keeps an unsigned list from being
  // written.
  if (!signer->SignCRL(list, ca_wrapper)) throw std::runtime_error(kSignFailed);
  WriteDerOrPem(out, list.SaveToString(), a.Switch("pem"), "X509 CRL");
  Report(out, crl.get());
  return kExitOk;
}

// ---- revoke ------------------------------------------------------------------------

int RunCRLRevoke(const std::vector<std::string>& args) {
  const TCRLArgs a(
      args,
      {"ca", "key", "crl", "out", "reason", "invalidity-date", "hold-instruction", "days", "hash"},
      {"pss", "pem"});
  const std::string cert_path = a.Operands(1, "one CERT")[0];
  StartX509();
  InstallCRLSigning();
  ASN1Ref ca = ReadCertificate(a.One("ca"));
  ASN1Ref cert = ReadCertificate(cert_path);
  const std::string out = a.One("out");
  // Both tests are needed before anything is revoked: the CA must fit as issuer, and its key must
  // verify the certificate's signature. The signature is checked only if the first test passes.
  if (!IsIssuerCandidate(cert.get(), ca.get()) ||
      CheckCertificateSignature(cert.get(), ca.get()) != TSignatureCheck::kValid)
    throw std::runtime_error(cert_path + ": not issued by " + a.One("ca"));
  TRevocation revocation;
  revocation.Cert = cert.get();
  revocation.Reason = ReasonOf(a.Or("reason", "unspecified"));
  // Taken once and used for NextUpdate too, so the two differ by exactly the requested days.
  revocation.Now = UtcNow();
  revocation.NextUpdate = revocation.Now + DaysOf(a);
  if (a.Has("invalidity-date")) revocation.InvalidityDate = UtcDateOf(a.One("invalidity-date"));
  if (a.Has("hold-instruction"))
    revocation.HoldInstruction = HoldInstructionOf(a.One("hold-instruction"));
  auto signer = SignerOf(a);

  TCRLCollection store;
  store.AddCertificate(ca.get());
  for (const std::string& path : a.All("crl")) {
    // One file may hold several CRLs, and --crl may be repeated. Without it the store starts with
    // no CRL at all.
    for (ASN1Ref& crl : ReadCRLs(path)) store.LoadCRL(crl.get());
  }
  // A certificate without distribution points belongs on its CA's
  // complete CRL (one without issuing distribution point).
  TX509issuingDistributionPoints scopes;
  TX509CRLDistPoints points;
  const int has_points = ExtractCRLDistributionPoints(cert.get(), points);
  // A negative result must stop here. If it were treated like an empty list, an unreadable
  // extension would put the certificate on the complete CRL.
  if (has_points < 0) throw std::runtime_error(cert_path + ": cRLDistributionPoints do not read");
  if (points.empty()) {
    scopes.emplace_back();
  } else if (ExtractIssuingDistributionPoints(cert.get(), ReasonFlagsOfCode(revocation.Reason),
                                              scopes) == 0) {
    // The chosen reason decides which distribution points apply. If none covers it, that is a
    // verdict with exit code 1 and not an input error, and nothing has been signed or written yet.
    std::printf("not revoked: no distribution point of %s covers %s\n", cert_path.c_str(),
                ReasonCodeText(revocation.Reason).c_str());
    return kExitVerdictFailed;
  }
  if (!IssueRevocationCRLs(store, revocation, ca.get(), *signer, scopes))
    throw std::runtime_error("not revoked: a stored CRL of that scope does not read, or " +
                             std::string(kSignFailed).substr(std::string("not signed: ").size()));
  // Changed lists positions in the store's CRLs, and one revocation can touch several of them. The
  // first goes to --out itself, the second to the same name with "-2".
  for (std::size_t i = 0; i < store.Changed().size(); ++i) {
    TASN1Struct* crl = store.CRLs(store.Changed()[i]);
    const std::string path = NumberedPath(out, i);
    WriteDerOrPem(path, crl->EncodeToString(), a.Switch("pem"), "X509 CRL");
    Report(path, crl);
  }
  return kExitOk;
}

}  // namespace halvex::cli
