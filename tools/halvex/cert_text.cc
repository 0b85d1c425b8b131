// The text form of a certificate (halvex cert show).
#include "tools/halvex/cert_text.h"

#include <cstdio>
#include <map>

#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/x509/cert/cert_algorithms.h"
#include "toolkit/x509/cert/cert_distribution_points.h"
#include "toolkit/x509/cert/cert_ec_parameters.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_general_names.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_public_key.h"

namespace halvex::cli {
namespace {

// The text of a node's value as UTF-8 (strings decoded, others in hex).
std::string ValueText(TASN1Struct& node) {
  std::string out;
  try {
    WideToUTF8(AsWideString(node), out);
  } catch (const Exception&) {
    // Assignment, not appending, so text left in out by a conversion that threw halfway is
    // replaced by the hex form.
    out = ColonHex(node.ContentView());
  }
  return out;
}

const std::map<std::string, std::string>& ShortLabels() {
  static const std::map<std::string, std::string> labels = {
      {"2.5.4.3", "CN"},
      {"2.5.4.4", "SN"},
      {"2.5.4.5", "serialNumber"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},
      {"2.5.4.9", "street"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"2.5.4.12", "title"},
      {"2.5.4.41", "name"},
      {"2.5.4.42", "GN"},
      {"2.5.4.43", "initials"},
      {"2.5.4.44", "generationQualifier"},
      {"2.5.4.46", "dnQualifier"},
      {"1.2.840.113549.1.9.1", "emailAddress"},
      {"0.9.2342.19200300.100.1.25", "DC"},
      {"0.9.2342.19200300.100.1.1", "UID"},
  };
  return labels;
}

// A registered name, or the dotted text of an identifier without one.
std::string OidText(const std::string& dotted) {
  // A lookup result that is empty or starts with "{" counts as having no usable name, and the
  // dotted text is shown instead.
  const std::string name = OIDToName(dotted);
  return name.empty() || name[0] == '{' ? dotted : name;
}

std::string Label(const std::string& oid) {
  const auto found = ShortLabels().find(oid);
  return found != ShortLabels().end() ? found->second : OidText(oid);
}

// Names of the signature identifiers the module texts do not declare.
const std::map<std::string, std::string>& SignatureNames() {
  // AlgorithmText looks here before it asks OidText, so an entry in this table wins over a
  // registered name.
  static const std::map<std::string, std::string> names = {
      {"1.2.840.113549.1.1.14", "sha224WithRSAEncryption"},
      {"1.2.840.10045.4.3.1", "ecdsa-with-SHA224"},
      {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
      {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
      {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
      {"2.16.840.1.101.3.4.3.1", "dsa-with-sha224"},
      {"2.16.840.1.101.3.4.3.2", "dsa-with-sha256"},
  };
  return names;
}

std::string Integer(PMPInteger x) {
  MPInt copy(MPCopy(x));
  return MPIntToDec(copy);
}

std::string Magnitude(PMPInteger x) {
  std::string octets = MPIntToBase256(x);
  // Zero may convert to no octets at all. One zero octet makes HexBlock print "00" instead of
  // leaving the block empty.
  if (octets.empty()) octets.assign(1, '\0');
  return octets;
}

std::string PublicKeyText(TASN1Struct* cert) {
  TX509PublicKey key;
  if (ExtractPublicKey(cert, key) != 0) return Indent(12) + "(unreadable)\n";
  std::string out = Indent(12) + "Public Key Algorithm: " + OidText(key.Algorithm.Algorithm) + "\n";
  const int kind = PublicKeyKind(key);
  // Each condition declares its own key record and tests the kind first, so a conversion runs just
  // for its own kind: 1 for RSA, 2 for discrete logarithm, 3 for elliptic curve. A conversion that
  // fails falls through to the later branches: kinds 2 and 3 end at the line about parameters, and
  // kind 1 ends with unknown kinds at the raw key octets.
  if (TIFPublicKey rsa; kind == 1 && PublicKeyToRSA(key, rsa, true) == 0) {
    out += Indent(16) + "Public-Key: (" + std::to_string(MPMSB(rsa.N)) + " bit)\n";
    out += Indent(16) + "Modulus:\n" + HexBlock(Magnitude(rsa.N), 20);
    out += Indent(16) + "Exponent: " + Integer(rsa.E) + " (0x" +
           MPIntToBase(rsa.E, 16, "0123456789abcdef") + ")\n";
  } else if (TDLPublicKey dl; kind == 2 && PublicKeyToDL(key, dl) == 0) {
    out += Indent(16) + "Public-Key: (" + std::to_string(MPMSB(dl.Params.P)) + " bit)\n";
    out += Indent(16) + "pub:\n" + HexBlock(Magnitude(dl.Y), 20);
    out += Indent(16) + "P:\n" + HexBlock(Magnitude(dl.Params.P), 20);
    out += Indent(16) + "Q:\n" + HexBlock(Magnitude(dl.Params.Q), 20);
    out += Indent(16) + "G:\n" + HexBlock(Magnitude(dl.Params.G), 20);
  } else if (TECPublicKey ec; kind == 3 && PublicKeyToEC(key, ec) == 0) {
    // The size is the bit length of the field prime, so a curve over a 256-bit prime prints "(256
    // bit)". The point below it is shown as encoded in the key, not as separate coordinates.
    out += Indent(16) + "Public-Key: (" + std::to_string(MPMSB(ec.Curve.P)) + " bit)\n";
    out += Indent(16) + "pub:\n" + HexBlock(key.PublicKey->ContentView(), 20);
    const std::string named = NamedCurveOfParameters(key.Algorithm.Parameters.get());
    // Constructed parameters are a SEQUENCE spelling out the curve, whereas a named curve is a
    // primitive identifier. Parameters can be null, hence the test before the call. Name and form
    // are judged separately, so one line can carry both a curve name and ", explicit parameters".
    const bool explicit_form = key.Algorithm.Parameters && key.Algorithm.Parameters->Constructed();
    out += Indent(16) +
           "Curve: " + (named.empty() ? "(unnamed)" : NamedCurveName(named) + " (" + named + ")") +
           (explicit_form ? ", explicit parameters" : "") + "\n";
  } else if (kind == 2 || kind == 3) {
    out += Indent(16) + "(parameters missing: inherited from the issuer)\n";
  } else {
    out += Indent(16) + "Key:\n" + HexBlock(key.PublicKey->ContentView(), 20);
  }
  return out;
}

// One GeneralName entry: a directoryName in the order of its RDNs, the
// others through the readers' record.
std::string EntryText(TASN1Struct& entry) {
  if (entry.Cls() == kClsContext && entry.Tag() == 4 && entry.ItemCount() == 1)
    return "DirName:" + NameText(entry.Items(0));
  ASN1Ref list;
  // InterpretGeneralNames reads a whole list, so the entry is copied into a temporary SEQUENCE of
  // one. Working on a copy leaves the certificate's tree as it was.
  CreateNode(list, kClsUniversal, true, kTagSequence);
  list->AddItemCopy(entry);
  TX509GeneralNames names;
  const int read = InterpretGeneralNames(list.get(), names);
  // The order of these tests matters. Result 8 is an unsupported form, told apart by tag 0 for
  // otherName; after that an empty list means nothing could be read and the encoding is shown in
  // hex. A negative result with an entry present still prints that entry, marked as malformed.
  if (read == 8) return entry.Tag() == 0 ? "othername:<unsupported>" : "X400Name:<unsupported>";
  if (names.empty()) return "(malformed: " + ColonHex(entry.EncodeToString()) + ")";
  return GeneralNameText(names[0]) + (read < 0 ? " (malformed)" : "");
}

}  // namespace

std::string KeyUsageText(TKeyUsage usage) {
  static const std::pair<TKeyUsageItem, const char*> names[] = {
      {digitalSignature, "Digital Signature"},
      {nonRepudiation, "Non Repudiation"},
      {keyEncipherment, "Key Encipherment"},
      {dataEncipherment, "Data Encipherment"},
      {keyAgreement, "Key Agreement"},
      {keyCertSign, "Certificate Sign"},
      {cRLSign, "CRL Sign"},
      {encipherOnly, "Encipher Only"},
      {decipherOnly, "Decipher Only"}};
  // Names come out in table order, joined by ", ": a usage with digitalSignature and
  // keyEncipherment gives "Digital Signature, Key Encipherment". Bits without a table entry add
  // nothing.
  std::string out;
  for (const auto& [item, name] : names) {
    if (usage & KeyUsageBit(item)) out += std::string(out.empty() ? "" : ", ") + name;
  }
  return out.empty() ? "(none)" : out;
}

namespace {

std::string DistributionPointsText(TASN1Struct* cert, int indent) {
  TX509CRLDistPoints points;
  // The points are read from the whole certificate, not from the extension value that
  // ExtensionBody holds. The result code is not looked at; output that stays empty is what leads
  // to "(unreadable)" at the end.
  ExtractCRLDistributionPoints(cert, points);
  std::string out;
  for (const TX509DistributionPoint& p : points) {
    // Tag tells which form of the point's name is filled in: 0 for full names, 1 for a name
    // relative to the CRL issuer. Another value prints no name, though reasons and issuer may
    // still follow.
    if (p.distributionPoint.Tag == 0) {
      out += Indent(indent) + "Full Name:\n";
      for (const TX509GeneralName& n : p.distributionPoint.fullName)
        out += Indent(indent + 2) + GeneralNameText(n) + "\n";
    } else if (p.distributionPoint.Tag == 1) {
      // NameText walks nodes, so the decoded relative name is encoded back into a temporary node
      // first.
      ASN1Ref name;
      EncodeName(p.distributionPoint.nameRelativeToCRLIssuer, name);
      out += Indent(indent) + "Relative Name: " + NameText(name.get()) + "\n";
    }
    // A point that covers all reasons has no restriction to report, so the heading is left out.
    if (p.reasons != kAllReasons)
      out += Indent(indent) + "Reasons:\n" + Indent(indent + 2) + ReasonsText(p.reasons) + "\n";
    if (!p.cRLIssuer.empty()) {
      out += Indent(indent) + "CRL Issuer:\n";
      for (const TX509GeneralName& n : p.cRLIssuer)
        out += Indent(indent + 2) + GeneralNameText(n) + "\n";
    }
  }
  return out.empty() ? Indent(indent) + "(unreadable)\n" : out;
}

// A SEQUENCE OF OBJECT IDENTIFIER (or of SEQUENCEs starting with one) as
// names separated by ", ".
std::string OidListText(TASN1Struct* list, const char* prefix, const std::string& separator) {
  std::string out;
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    TASN1Struct* item = list->Items(i);
    // For a SEQUENCE the first child is taken, which in a certificate policy is the policy
    // identifier; its qualifiers are not printed. Extended key usages are plain identifiers and
    // are used directly.
    if (item->Constructed() && item->ItemCount() > 0) item = item->Items(0);
    if (item->Constructed() || item->Tag() != kTagOID) continue;
    // The separator depends on whether text exists, not on the index, so skipped items at the
    // start leave no stray separator. The prefix is repeated before each name.
    out += (out.empty() ? "" : separator) + prefix + OidText(OIDToText(item->ContentView()));
  }
  return out;
}

std::string BasicConstraintsText(TASN1Struct* value) {
  // Both fields are optional in the encoding, so the starting values are what an empty SEQUENCE
  // prints: "CA:FALSE" without a path length. TRUE followed by 0 gives "CA:TRUE, pathlen:0".
  bool ca = false;
  std::string path;
  for (std::int32_t i = 0; value->Constructed() && i < value->ItemCount(); ++i) {
    TASN1Struct* item = value->Items(i);
    // DER writes TRUE as the single octet FF; a different content leaves the flag false.
    if (item->Tag() == kTagBoolean && !item->Constructed()) ca = item->ContentView() == "\xFF";
    if (item->Tag() == kTagInteger && !item->Constructed())
      path = ", pathlen:" + Integer(AsMPInt(*item));
  }
  return std::string(ca ? "CA:TRUE" : "CA:FALSE") + path;
}

// Headings only: the layout of the value is chosen separately in ExtensionBody, so an identifier
// added here prints as hex until it has a branch there.
const std::map<std::string, std::string>& ExtensionLabels() {
  static const std::map<std::string, std::string> labels = {
      {"2.5.29.14", "X509v3 Subject Key Identifier"},
      {"2.5.29.15", "X509v3 Key Usage"},
      {"2.5.29.17", "X509v3 Subject Alternative Name"},
      {"2.5.29.18", "X509v3 Issuer Alternative Name"},
      {"2.5.29.19", "X509v3 Basic Constraints"},
      {"2.5.29.31", "X509v3 CRL Distribution Points"},
      {"2.5.29.32", "X509v3 Certificate Policies"},
      {"2.5.29.35", "X509v3 Authority Key Identifier"},
      {"2.5.29.37", "X509v3 Extended Key Usage"},
  };
  return labels;
}

// Picks a layout by identifier and returns complete lines, final newline included, because
// ExtensionsText appends the next heading directly.
std::string ExtensionBody(TASN1Struct* cert, const TX509Extension& ext) {
  TASN1Struct* value = ext.extnValue.get();
  const std::string& id = ext.extnID;
  const std::string pad = Indent(16);
  if (id == "2.5.29.19") return pad + BasicConstraintsText(value) + "\n";
  if (id == "2.5.29.15")
    return pad + KeyUsageText(KeyUsageOfBitString(value->ContentView())) + "\n";
  if (id == "2.5.29.14") return pad + ColonHex(value->ContentView()) + "\n";
  if (id == "2.5.29.35") return pad + "keyid:" + ColonHex(KeyIdentifierOf(value)) + "\n";
  if (id == "2.5.29.17" || id == "2.5.29.18") return pad + GeneralNamesText(value, ", ") + "\n";
  // No pad here, since DistributionPointsText indents its own lines.
  if (id == "2.5.29.31") return DistributionPointsText(cert, 16);
  // The constructed test is part of the condition so that a primitive value, which has no items to
  // list, falls through to the hex block.
  if (id == "2.5.29.37" && value->Constructed()) return pad + OidListText(value, "", ", ") + "\n";
  if (id == "2.5.29.32" && value->Constructed())
    return pad + OidListText(value, "Policy: ", "\n" + pad) + "\n";
  // Fallback for other identifiers: the full encoding of the value, tag and length included, not
  // just its content.
  return HexBlock(value->EncodeToString(), 16);
}

std::string ExtensionsText(TASN1Struct* cert) {
  std::string out;
  TX509Extension ext;
  // The loop has no upper bound of its own and relies on the reader's result: 1 or 8 ends the
  // list, 0 is a good extension, and others mark one bad entry that is reported and stepped over.
  for (std::int32_t i = 0;; ++i) {
    const int read = ExtractExtension(cert, i, ext);
    if (read == 1 || read == 8) break;
    if (read != 0) {
      out += Indent(12) + "(malformed extension)\n";
      // Guards against a reader that keeps failing at each index, which would never end the loop.
      // It applies to failed reads alone, so readable extensions beyond index 64 are still
      // printed.
      if (i > 64) break;
      continue;
    }
    const auto label = ExtensionLabels().find(ext.extnID);
    out += Indent(12) +
           (label != ExtensionLabels().end() ? label->second
                                             : ext.extnIDName + " (" + ext.extnID + ")") +
           ":" + (ext.Critical ? " critical" : "") + "\n";
    out += ExtensionBody(cert, ext);
  }
  // The heading is added last, so a certificate without extensions gets no empty section.
  return out.empty() ? out : Indent(8) + "X509v3 extensions:\n" + out;
}

std::string VersionText(TASN1Struct* cert) {
  // The certificate node must have a first item, the part that is signed. Its version field is
  // optional and wrapped in a context tag; when it is missing the first child is the serial
  // number, a universal INTEGER, and version stays 0.
  TASN1Struct* tbs = cert->Items(0);
  TASN1Struct* first = tbs->ItemCount() > 0 ? tbs->Items(0) : nullptr;
  int version = 0;
  if (first != nullptr && first->Cls() == kClsContext && first->ItemCount() == 1)
    version = AsInteger(*first->Items(0));
  // The encoded number is one less than the usual name: an encoded 2 prints as "3 (0x2)", and a
  // missing field as "1 (0x0)".
  return std::to_string(version + 1) + " (0x" + std::to_string(version) + ")";
}

std::string Hash(THashAlgorithm h) {
  // Indexed by the numeric value of THashAlgorithm, so the order must follow that enumeration. The
  // cast turns a negative value into a huge one, which also ends as "unknown".
  static const char* const names[] = {"sha1",   "md5",    "ripemd160", "sha256",
                                      "sha384", "sha512", "md2",       "sha224"};
  return std::size_t(h) < 8 ? names[h] : "unknown";
}

}  // namespace

// Hexadecimal lines of 15 octets under an indent.
std::string HexBlock(std::string_view octets, int indent) {
  std::string out;
  for (std::size_t i = 0; i < octets.size(); i += 15) {
    out += std::string(std::size_t(indent), ' ') + ColonHex(octets.substr(i, 15));
    // A colon at the end of a line shows that more octets follow: 20 octets give a line of 15
    // ending in ":" and a line of 5. Empty input gives no text, not even a newline.
    out += i + 15 < octets.size() ? ":\n" : "\n";
  }
  return out;
}

std::string Indent(int n) { return std::string(std::size_t(n), ' '); }

std::string AlgorithmText(const TX509AlgorithmIdentifier& alg, int indent) {
  const auto named = SignatureNames().find(alg.Algorithm);
  // The first line has no indent because the caller has already written its label there; indent
  // applies to the RSA-PSS parameter lines below it.
  std::string out =
      (named != SignatureNames().end() ? named->second : OidText(alg.Algorithm)) + "\n";
  TSignatureAlgorithm sig;
  if (InterpretSignatureAlgorithm(alg, sig) && sig.Family == TSignatureFamily::kRSAPSS) {
    out += Indent(indent) + "Hash Algorithm: " + Hash(sig.PSS.Hash) + "\n";
    out += Indent(indent) + "Mask Algorithm: mgf1 with " + Hash(sig.PSS.MGFHash) + "\n";
    out += Indent(indent) + "Salt Length: " + std::to_string(sig.PSS.SaltLength) + "\n";
  }
  return out;
}

std::string TimeText(TDateTime t) {
  TCalendarTime c;
  if (!TryDecodeDateTime(t, c)) return "(unreadable)";
  // The usual text, such as "2001-02-03 04:05:06 UTC", takes 23 characters and a terminator. The
  // size passed to snprintf keeps longer numbers inside the buffer.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u UTC", c.Year, c.Month, c.Day,
                c.Hour, c.Minute, c.Second);
  return buffer;
}

std::string GeneralNameText(const TX509GeneralName& n) {
  // The cases are the context tag numbers of GeneralName. Tags without a case, such as 0 and 3,
  // reach the last return.
  switch (n.Tag) {
    case 1: return "email:" + n.rfc822Name;
    case 2: return "DNS:" + n.dNSName;
    case 6: return "URI:" + n.uniformResourceIdentifier;
    case 7: {
      std::string ip = "IP Address:";
      for (int i = 0; i < 4; ++i)
        ip += (i ? "." : "") + std::to_string(n.iPAddress[std::size_t(i)]);
      static const char* const masks[] = {"", "/255.0.0.0", "/255.255.0.0", "/255.255.255.0",
                                          "/255.255.255.255"};
      return ip + masks[n.iPMask <= 4 ? n.iPMask : 0];
    }
    case 8: return "Registered ID:" + n.registeredID;
    case 4: {
      ASN1Ref name;
      EncodeName(n.directoryName, name);
      return "DirName:" + NameText(name.get());
    }
    case 5: {
      std::string party;
      WideToUTF8(n.ediPartyName.partyName.Str, party);
      return "EdiPartyName:" + party;
    }
  }
  return "(unsupported)";
}

std::string GeneralNamesText(TASN1Struct* node, const std::string& separator) {
  // A missing or primitive node is reported as malformed, whereas an empty SEQUENCE gives an empty
  // string.
  if (node == nullptr || !node->Constructed()) return "(malformed)";
  std::string out;
  for (std::int32_t i = 0; i < node->ItemCount(); ++i)
    out += (i ? separator : "") + EntryText(*node->Items(i));
  return out;
}

std::string ReasonsText(std::uint16_t reasons) {
  // The values follow the BIT STRING layout with its first octet in the low byte: bit 1 is 0x40,
  // bit 7 is 0x01, and bit 8, the top of the second octet, is 0x8000. Thus 0x60 gives "Key
  // Compromise, CA Compromise".
  static const std::pair<std::uint16_t, const char*> names[] = {
      {0x40, "Key Compromise"},         {0x20, "CA Compromise"},
      {0x10, "Affiliation Changed"},    {0x08, "Superseded"},
      {0x04, "Cessation Of Operation"}, {0x02, "Certificate Hold"},
      {0x01, "Privilege Withdrawn"},    {0x8000, "AA Compromise"}};
  std::string out;
  for (const auto& [bit, name] : names) {
    if (reasons & bit) out += std::string(out.empty() ? "" : ", ") + name;
  }
  return out;
}

std::string ColonHex(std::string_view octets) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i) out += ':';
    // Without the cast an octet above 7F could be a negative char and index outside the digits.
    // The octets 0A FF give "0a:ff".
    out += digits[std::uint8_t(octets[i]) >> 4];
    out += digits[std::uint8_t(octets[i]) & 15];
  }
  return out;
}

std::string NameText(TASN1Struct* name) {
  std::string out;
  // A null name yields an empty string, so callers can pass on a node they failed to obtain.
  for (std::int32_t i = 0; name != nullptr && i < name->ItemCount(); ++i) {
    TASN1Struct* rdn = name->Items(i);
    for (std::int32_t j = 0; rdn->Constructed() && j < rdn->ItemCount(); ++j) {
      TASN1Struct* atv = rdn->Items(j);
      // An attribute must be a pair of type and value; others are skipped, because the two Items
      // calls below need both children.
      if (!atv->Constructed() || atv->ItemCount() != 2) continue;
      // A later attribute of the same RDN is joined with " + ", a new RDN with ", ". Two RDNs, the
      // second with two attributes, read "O = a, CN = b + UID = c".
      out += std::string(out.empty() ? ""
                         : j         ? " + "
                                     : ", ") +
             Label(OIDToText(atv->Items(0)->ContentView())) + " = " + ValueText(*atv->Items(1));
    }
  }
  return out;
}

std::string CertificateText(TASN1Struct* cert) {
  // Fields are read one by one, and a failed read mostly leaves a placeholder or an empty value,
  // so the remaining fields are still printed.
  std::string out = "Certificate:\n    Data:\n";
  out += Indent(8) + "Version: " + VersionText(cert) + "\n";
  std::string serial;
  ExtractSerial(cert, serial);
  out += Indent(8) + "Serial Number:\n" + Indent(12) + ColonHex(serial) + "\n";
  TX509AlgorithmIdentifier alg;
  // Result 16 means that the algorithm inside the signed part and the outer one disagree, which
  // gets its own message. The outer one is read separately near the end and printed there if
  // readable.
  const int agreed = ExtractSignatureAlgorithm(cert, alg);
  out += Indent(8) + "Signature Algorithm: " +
         (agreed == 0 ? AlgorithmText(alg, 12)
                      : std::string(agreed == 16 ? "(differs from the outer signatureAlgorithm)\n"
                                                 : "(unreadable)\n"));
  TASN1Struct* node = nullptr;
  ExtractIssuerNode(cert, node);
  out += Indent(8) + "Issuer: " + NameText(node) + "\n";
  TDateTime before = 0, after = 0;
  // The two dates are read together, so a failure marks both as unreadable; TimeText can still
  // reject one of them alone.
  const bool dated = ExtractValidity(cert, before, after) == 0;
  out += Indent(8) + "Validity\n";
  out += Indent(12) + "Not Before: " + (dated ? TimeText(before) : "(unreadable)") + "\n";
  out += Indent(12) + "Not After : " + (dated ? TimeText(after) : "(unreadable)") + "\n";
  ExtractSubjectNode(cert, node);
  out += Indent(8) + "Subject: " + NameText(node) + "\n";
  out += Indent(8) + "Subject Public Key Info:\n" + PublicKeyText(cert);
  out += ExtensionsText(cert);
  TX509AlgorithmIdentifier outer;
  if (ExtractSignedAlgorithm(cert, outer) == 0)
    out += "    Signature Algorithm: " + AlgorithmText(outer, 8);
  // A certificate has three parts, with the signature last. Checking the count first avoids asking
  // for an item that is not there, and the view stays empty otherwise.
  const std::string_view signature =
      cert->ItemCount() == 3 ? cert->Items(2)->ContentView() : std::string_view();
  // The first content octet of a BIT STRING counts its unused bits and is not part of the
  // signature, so it is dropped. The empty test comes first because substr(1) on an empty view
  // throws.
  out +=
      "    Signature Value:\n" + HexBlock(signature.empty() ? signature : signature.substr(1), 8);
  return out;
}

}  // namespace halvex::cli
