// Extension lookup, decoding and writing.
#include "toolkit/x509/cert/cert_extensions.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/x509/cert/internal/cert_layout.h"

namespace halvex {

using namespace cert_layout;

namespace {

// The extnID contents of an Extension, or nullptr when the node is no
// Extension SEQUENCE starting with an OBJECT IDENTIFIER.
const TASN1Struct* ExtensionID(const TASN1Struct* node) {
  if (!IsSequence(node) || Count(node) < 2) return nullptr;
  const TASN1Struct* id = Item(node, 0);
  return IsPrimitive(id, kTagOID) ? id : nullptr;
}

// Parses octets as exactly one DER element.
bool ParseValue(std::string_view octets, ASN1Ref& value) {
  if (octets.empty()) return false;
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  try {
    if (ASN1FromString(octets, node) != static_cast<std::int64_t>(octets.size())) return false;
  } catch (const Exception&) {
    return false;
  }
  value = std::move(node);
  return true;
}

// The certificate extension arc 2.5.29: DER contents 55 1D n.
constexpr std::string_view kExtensionArc = "2.5.29.";

// The DER contents of a dotted identifier, without a conversion for the
// extension identifiers 2.5.29.n (n < 128) that the readers look up most.
std::string EncodedOID(std::string_view dotted) {
  if (dotted.substr(0, kExtensionArc.size()) == kExtensionArc) {
    const std::string_view arc = dotted.substr(kExtensionArc.size());
    unsigned n = 0;
    bool digits = !arc.empty() && arc.size() <= 3 && (arc.size() == 1 || arc[0] != '0');
    for (char c : arc) {
      digits = digits && c >= '0' && c <= '9';
      n = n * 10 + unsigned(c - '0');
    }
    if (digits && n < 128) return std::string("\x55\x1D", 2) + char(n);
  }
  return TextToOID(dotted);
}

// The registry name of an extension identifier, remembered for 2.5.29.n
// once the registry gives a name (the brace form of an identifier the
// registry does not know yet is not kept: module texts may still declare
// it).
std::string ExtensionName(std::string_view contents, const std::string& dotted) {
  static std::mutex lock;
  static std::array<std::string, 128> names;
  const bool cacheable = contents.size() == 3 && contents.substr(0, 2) == "\x55\x1D" &&
                         std::uint8_t(contents[2]) < 128;
  if (cacheable) {
    std::lock_guard<std::mutex> guard(lock);
    const std::string& known = names[std::uint8_t(contents[2])];
    if (!known.empty()) return known;
  }
  std::string name = OIDToName(dotted);
  if (cacheable && !name.empty() && name[0] != '{') {
    std::lock_guard<std::mutex> guard(lock);
    names[std::uint8_t(contents[2])] = name;
  }
  return name;
}

// The understood critical extensions, as dotted text.
constexpr std::string_view kUnderstood[] = {
    "2.5.29.15",              // keyUsage
    "2.5.29.37",              // extKeyUsage
    "2.5.29.4",               // keyUsageRestriction
    "2.5.29.19",              // basicConstraints
    "2.5.29.31",              // cRLDistributionPoints
    "2.5.29.17",              // subjectAltName
    "2.5.29.18",              // issuerAltName
    "2.5.29.35",              // authorityKeyIdentifier
    "2.5.29.14",              // subjectKeyIdentifier
    "2.5.29.30",              // nameConstraints
    "2.5.29.33",              // policyMappings
    "2.5.29.36",              // policyConstraints
    "2.16.840.1.113730.1.1",  // Netscape certificate type
};

}  // namespace

int InterpretExtension(const TASN1Struct* node, TX509Extension& ext) {
  ext = TX509Extension{};
  const TASN1Struct* id = ExtensionID(node);
  if (id == nullptr) return -1;
  const std::int32_t count = Count(node);
  const TASN1Struct* critical = Item(node, 1);
  const TASN1Struct* value = Item(node, count - 1);
  bool is_critical = false;
  if (count == 3) {
    // A typed tree holds an absent DEFAULT FALSE as an empty item.
    if (critical != nullptr) {
      if (!IsPrimitive(critical, kTagBoolean) || Contents(critical).size() != 1) return -1;
      is_critical = Contents(critical)[0] != 0;
    }
  } else if (count != 2) {
    return -1;
  }
  if (!IsPrimitive(value, kTagOctetString)) return -1;
  ASN1Ref parsed;
  if (!ParseValue(Contents(value), parsed)) return -1;
  ext.extnID = OIDToText(Contents(id));
  if (ext.extnID.empty()) return -1;
  ext.extnIDName = ExtensionName(Contents(id), ext.extnID);
  ext.Critical = is_critical;
  ext.extnValue = std::move(parsed);
  return 0;
}

int ExtractExtension(const TASN1Struct* cert, std::int32_t index, TX509Extension& ext) {
  ext = TX509Extension{};
  TASN1Struct* list = nullptr;
  if (const int found = ExtensionList(cert, list); found != 0) return found;
  if (index < 0 || index >= Count(list)) return 1;
  return InterpretExtension(Item(list, index), ext);
}

int FindExtension(const TASN1Struct* cert, std::string_view oid, TX509Extension& ext) {
  ext = TX509Extension{};
  TASN1Struct* list = nullptr;
  if (const int found = ExtensionList(cert, list); found != 0) return found;
  std::string wanted;
  try {
    wanted = EncodedOID(oid);
  } catch (const Exception&) {
    return 8;
  }
  int result = 8;
  for (std::int32_t i = 0; i < Count(list); ++i) {
    const TASN1Struct* item = Item(list, i);
    const TASN1Struct* id = ExtensionID(item);
    if (id == nullptr) {
      result = -1;
      continue;
    }
    if (Contents(id) == wanted) return InterpretExtension(item, ext);
    result = 8;
  }
  return result;
}

bool IsUnderstoodCriticalExtension(std::string_view oid) noexcept {
  return std::find(std::begin(kUnderstood), std::end(kUnderstood), oid) != std::end(kUnderstood);
}

int CheckCriticalExtensions(const TASN1Struct* cert, TX509Extension& ext) {
  ext = TX509Extension{};
  TASN1Struct* list = nullptr;
  if (ExtensionList(cert, list) != 0) return -1;  // not version 3 counts as none
  for (std::int32_t i = 0; i < Count(list); ++i) {
    // A malformed extension cannot be understood, critical or not.
    if (InterpretExtension(Item(list, i), ext) != 0) return 8;
    if (ext.Critical && !IsUnderstoodCriticalExtension(ext.extnID)) return 8;
  }
  ext = TX509Extension{};
  return 1;
}

void EncodeExtension(const TX509Extension& ext, ASN1Ref& node) {
  CreateNode(node, kClsUniversal, true, kTagSequence);
  node->AddComposeField(kClsUniversal, false, kTagOID)->SetContents(TextToOID(ext.extnID));
  if (ext.Critical) node->AddComposeField(kClsUniversal, false, kTagBoolean)->SetContents("\xFF");
  std::string value = ext.extnValue ? ext.extnValue->EncodeToString() : std::string();
  node->AddComposeField(kClsUniversal, false, kTagOctetString)->SetContents(value);
  node->CalculateLength();
}

}  // namespace halvex
