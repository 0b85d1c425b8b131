// The text form of revocation lists (halvex crl show, check).
#include "tools/halvex/crl_text.h"

#include <map>

#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_scope.h"
#include "tools/halvex/cert_text.h"

namespace halvex::cli {
namespace {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The keys are dotted OIDs, the form EntryExtensionBody looks them up in.
const std::map<std::string, std::string>& HoldInstructionNames() {
  static const std::map<std::string, std::string> names = {
      {"1.2.840.10040.2.1", "Hold Instruction None"},
      {"1.2.840.10040.2.2", "Hold Instruction Call Issuer"},
      {"1.2.840.10040.2.3", "Hold Instruction Reject"},
  };
  return names;
}

// Serves both the CRL number and the delta CRL indicator: the OID picks which extension is read,
// and a nonzero result from the reader turns into "(malformed)".
std::string NumberText(TASN1Struct* crl, const char* oid) {
  TCRLNumber number;
  return ReadCRLNumber(crl, oid, number) == 0 ? number.Decimal() : "(malformed)";
}

// Decodes the extension from the CRL itself and adds a line for each restriction that is present.
// The order of the checks is the order of the printed lines.
std::string ScopeText(TASN1Struct* crl, int indent) {
  TX509issuingDistributionPoint scope;
  if (ExtractIssuingDistributionPoint(crl, scope) < 0) return Indent(indent) + "(malformed)\n";
  std::string out;
  // The tag tells which alternative of the distribution point name was used: 0 is a list of
  // general names, 1 a name relative to the CRL issuer. With another tag no name is printed.
  if (scope.distributionPoint.Tag == 0) {
    out += Indent(indent) + "Full Name:\n";
    for (const TX509GeneralName& name : scope.distributionPoint.fullName)
      out += Indent(indent + 2) + GeneralNameText(name) + "\n";
  } else if (scope.distributionPoint.Tag == 1) {
    // NameText works on an ASN.1 node, so the decoded relative name is encoded back into one
    // first.
    ASN1Ref name;
    EncodeName(scope.distributionPoint.nameRelativeToCRLIssuer, name);
    out += Indent(indent) + "Relative Name: " + NameText(name.get()) + "\n";
  }
  if (scope.onlyContainsUserCerts) out += Indent(indent) + "Only User Certificates\n";
  if (scope.onlyContainsCACerts) out += Indent(indent) + "Only CA Certificates\n";
  if (scope.indirectCRL) out += Indent(indent) + "Indirect CRL\n";
  // kAllReasons means there is no limit on reasons, so it prints nothing. A limited set that
  // yields no text still shows, as "(none)".
  if (scope.onlySomeReasons != kAllReasons) {
    const std::string reasons = ReasonsText(ReasonMask(scope.onlySomeReasons));
    out += Indent(indent) + "Only Some Reasons:\n" + Indent(indent + 2) +
           (reasons.empty() ? "(none)" : reasons) + "\n";
  }
  // No output so far means no restriction was found, which is stated outright rather than leaving
  // the heading without a body.
  return out.empty() ? Indent(indent) + "(every certificate, every reason)\n" : out;
}

const std::map<std::string, std::string>& CRLExtensionLabels() {
  static const std::map<std::string, std::string> labels = {
      {"2.5.29.35", "X509v3 Authority Key Identifier"},
      {"2.5.29.18", "X509v3 Issuer Alternative Name"},
      {"2.5.29.20", "X509v3 CRL Number"},
      {"2.5.29.27", "X509v3 Delta CRL Indicator"},
      {"2.5.29.28", "X509v3 Issuing Distribution Point"},
      {"2.5.29.21", "X509v3 CRL Reason Code"},
      {"2.5.29.24", "Invalidity Date"},
      {"2.5.29.23", "Hold Instruction Code"},
      {"2.5.29.29", "X509v3 Certificate Issuer"},
  };
  return labels;
}

// A known OID gets its fixed label, another one its name with the OID in brackets. A critical CRL
// number gives "X509v3 CRL Number: critical".
std::string ExtensionHeading(const TX509Extension& ext, int indent) {
  const auto label = CRLExtensionLabels().find(ext.extnID);
  return Indent(indent) +
         (label != CRLExtensionLabels().end() ? label->second
                                              : ext.extnIDName + " (" + ext.extnID + ")") +
         ":" + (ext.Critical ? " critical" : "") + "\n";
}

// The key identifier and issuer names are decoded from ext's own value, while the numbers and the
// distribution point are read again from the CRL by their readers. A new extension needs a case
// here as well as a label, or its value is printed in hexadecimal.
std::string CRLExtensionBody(TASN1Struct* crl, const TX509Extension& ext, int indent) {
  TASN1Struct* value = ext.extnValue.get();
  const std::string& id = ext.extnID;
  const std::string pad = Indent(indent);
  if (id == "2.5.29.35") return pad + "keyid:" + ColonHex(KeyIdentifierOf(value)) + "\n";
  if (id == "2.5.29.18") return pad + GeneralNamesText(value, ", ") + "\n";
  if (id == "2.5.29.20" || id == "2.5.29.27") return pad + NumberText(crl, id.c_str()) + "\n";
  if (id == "2.5.29.28") return ScopeText(crl, indent);
  return HexBlock(value->EncodeToString(), indent);
}

// Reason, date and hold instruction come from the entry's accessors, not from ext, so entry must
// be the one ext was taken from. The issuer and unknown extensions use ext's value.
std::string EntryExtensionBody(const TX509RevokedCertificate& entry, const TX509Extension& ext,
                               int indent) {
  const std::string pad = Indent(indent);
  if (ext.extnID == kOidReasonCode) {
    const std::int32_t reason = entry.ReasonCode();
    return pad + (reason < 0 ? "(malformed)" : ReasonCodeText(reason)) + "\n";
  }
  if (ext.extnID == kOidInvalidityDate) {
    TDateTime date = 0;
    return pad + (entry.InvalidityDate(date) ? TimeText(date) : "(malformed)") + "\n";
  }
  if (ext.extnID == kOidHoldInstructionCode) {
    const std::string hold = entry.HoldInstruction();
    // Three outcomes: a listed OID shows its name, an empty string counts as malformed, and an
    // unlisted OID is shown as it is.
    const auto named = HoldInstructionNames().find(hold);
    return pad +
           (named != HoldInstructionNames().end() ? named->second
            : hold.empty()                        ? "(malformed)"
                                                  : hold) +
           "\n";
  }
  if (ext.extnID == kOidCertificateIssuer)
    return pad + GeneralNamesText(ext.extnValue.get(), ", ") + "\n";
  return HexBlock(ext.extnValue->EncodeToString(), indent);
}

// The version is an optional INTEGER at the start of tbsCertList, and the encoded value is one
// less than the version it means. If the first item is something else, version stays 0 and the
// text is "1 (0x0)"; an encoded 1 gives "2 (0x1)".
std::string VersionText(TASN1Struct* crl) {
  TASN1Struct* tbs = crl->Items(0);
  TASN1Struct* first = tbs->ItemCount() > 0 ? tbs->Items(0) : nullptr;
  int version = 0;
  if (first != nullptr && !first->Constructed() && first->Tag() == kTagInteger)
    version = AsInteger(*first);
  return std::to_string(version + 1) + " (0x" + std::to_string(version) + ")";
}

// The signed copy of the algorithm (tbsCertList.signature, behind an
// optional version) or the outer one.
std::string SignedAlgorithmText(TASN1Struct* crl, bool signedCopy, int indent) {
  TASN1Struct* tbs = crl->Items(0);
  TASN1Struct* node = crl->Items(1);
  // A constructed first item is the AlgorithmIdentifier itself, so there is no version. A
  // primitive one is the version INTEGER, which moves the algorithm to index 1.
  if (signedCopy) node = tbs->Items(tbs->Items(0)->Constructed() ? 0 : 1);
  TX509AlgorithmIdentifier alg;
  return InterpretAlgorithmIdentifier(node, alg) == 0 ? AlgorithmText(alg, indent)
                                                      : std::string("(unreadable)\n");
}

}  // namespace

// The code indexes the table directly, so the entries must stay in code order. Code 7 has no
// meaning in the standard and holds its own number to keep 8 at "Remove From CRL". Codes outside 0
// to 10 come back as digits, for example "11".
std::string ReasonCodeText(std::int32_t reason) {
  static const char* const names[] = {
      "Unspecified",     "Key Compromise",         "CA Compromise",    "Affiliation Changed",
      "Superseded",      "Cessation Of Operation", "Certificate Hold", "7",
      "Remove From CRL", "Privilege Withdrawn",    "AA Compromise"};
  return reason >= 0 && reason <= 10 ? names[reason] : std::to_string(reason);
}

// Octets 00 8F 01 give "8F01". An empty serial or one of zeros gives "00", so the result is not
// empty.
std::string SerialText(std::string_view serial) {
  static const char digits[] = "0123456789ABCDEF";
  const std::size_t first = serial.find_first_not_of('\0');
  // The explicit length 1 is needed: built from "\0" without it, the view would end at the NUL and
  // be empty.
  serial = first == std::string_view::npos ? std::string_view("\0", 1) : serial.substr(first);
  std::string out;
  for (char c : serial) {
    // The cast to unsigned matters where char is signed: an octet such as 0x8F would otherwise be
    // negative and index before the table.
    out += digits[std::uint8_t(c) >> 4];
    out += digits[std::uint8_t(c) & 15];
  }
  return out;
}

// Each level sits four columns deeper than the last. CRLText passes 4, so the serial starts at
// column 4, the date at 8, extension headings at 12 and their bodies at 16.
std::string RevokedEntryText(const TX509RevokedCertificate& entry, int indent) {
  std::string out = Indent(indent) + "Serial Number: " + SerialText(entry.Serial) + "\n";
  out += Indent(indent + 4) + "Revocation Date: " + TimeText(entry.RevocationDate) + "\n";
  if (entry.ExtensionCount() == 0) return out;
  out += Indent(indent + 4) + "CRL entry extensions:\n";
  for (std::int32_t i = 0; i < entry.ExtensionCount(); ++i) {
    const TX509Extension& ext = entry.Extensions(i);
    out += ExtensionHeading(ext, indent + 8) + EntryExtensionBody(entry, ext, indent + 12);
  }
  return out;
}

// Each part is read from the CRL separately, so one that fails to read leaves its own marker and
// the rest still prints. The helpers index the first two items directly, so crl must already have
// the outer shape of a CRL.
std::string CRLText(TASN1Struct* crl) {
  std::string out = "Certificate Revocation List (CRL):\n";
  out += Indent(8) + "Version " + VersionText(crl) + "\n";
  out += Indent(8) + "Signature Algorithm: " + SignedAlgorithmText(crl, true, 12);
  // The call's result is not used: the pointer starts as null, and a null afterwards prints as
  // unreadable.
  TASN1Struct* issuer = nullptr;
  ExtractCRLIssuerNode(crl, issuer);
  out += Indent(8) + "Issuer: " + (issuer ? NameText(issuer) : "(unreadable)") + "\n";
  TDateTime this_update = 0, next_update = 0;
  // One result covers both dates. The next update is optional in a CRL, so a zero there, after a
  // good read, prints "NONE".
  const bool dated = ExtractCRLUpdates(crl, this_update, next_update) == 0;
  out += Indent(8) + "Last Update: " + (dated ? TimeText(this_update) : "(unreadable)") + "\n";
  out += Indent(8) + "Next Update: " +
         (!dated             ? "(unreadable)"
          : next_update == 0 ? "NONE"
                             : TimeText(next_update)) +
         "\n";
  // Collected apart from out so that the heading is added only when there is something to put
  // under it.
  std::string extensions;
  TX509Extension ext;
  for (std::int32_t i = 0;; ++i) {
    const int read = ExtractCRLExtension(crl, i, ext);
    // Both codes end the loop without a note. Another nonzero code leaves one "(malformed
    // extension)" line and stops too, as the loop has no other bound.
    if (read == 1 || read == 8) break;
    if (read != 0) {
      extensions += Indent(12) + "(malformed extension)\n";
      break;
    }
    extensions += ExtensionHeading(ext, 12) + CRLExtensionBody(crl, ext, 16);
  }
  if (!extensions.empty()) out += Indent(8) + "CRL extensions:\n" + extensions;
  TX509RevokedCertificates entries;
  // 1 means the list has no entries and 0 that entries was filled; other results are reported as
  // unreadable.
  switch (ExtractRevokedCertificates(crl, entries)) {
    case 1: out += "No Revoked Certificates.\n"; break;
    case 0:
      out += "Revoked Certificates:\n";
      for (std::int32_t i = 0; i < entries.Count(); ++i)
        out += RevokedEntryText(entries.Items(i), 4);
      break;
    default: out += "Revoked Certificates: (unreadable)\n"; break;
  }
  out += "    Signature Algorithm: " + SignedAlgorithmText(crl, false, 8);
  const std::string_view signature =
      crl->ItemCount() == 3 ? crl->Items(2)->ContentView() : std::string_view();
  // The first content octet of a BIT STRING counts its unused bits and is not part of the
  // signature. Empty content is passed on unchanged, because substr(1) on an empty view throws.
  out +=
      "    Signature Value:\n" + HexBlock(signature.empty() ? signature : signature.substr(1), 8);
  return out;
}

}  // namespace halvex::cli
