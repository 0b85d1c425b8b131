// EditContent: a node's contents from the text DisplayString shows. The
// text is read completely before anything is written, so text that does not
// fit leaves the node as it was.
#include <charconv>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/internal/time_text.h"
#include "toolkit/asn1/values/internal/value_access.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/util/wipe.h"

namespace halvex {

using namespace values_detail;

namespace {

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  if (!WideToLatin1(text, out)) CouldNotInterpret();
  return out;
}

std::string Hex(std::u16string_view text) {
  std::string octets;
  if (!ParseHexText(text, octets)) CouldNotInterpret();
  return octets;
}

bool EqualsNoCase(std::u16string_view text, std::u16string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string BooleanOctets(std::u16string_view text) {
  text = Trimmed(text);
  if (EqualsNoCase(text, u"true")) return "\xFF";
  if (EqualsNoCase(text, u"false")) return std::string(1, '\0');
  CouldNotInterpret();
}

// "(n unused bits) " (as DisplayString writes it) may come first; without
// it every bit is used.
std::string BitStringOctets(std::u16string_view text) {
  text = Trimmed(text);
  unsigned unused = 0;
  static constexpr std::u16string_view kSuffix = u" unused bits)";
  if (!text.empty() && text.front() == u'(') {
    const std::size_t close = text.find(u')');
    if (close == std::u16string_view::npos || close < 2 + kSuffix.size() - 1) CouldNotInterpret();
    std::u16string_view count = text.substr(1, close + 1 - kSuffix.size() - 1);
    if (text.substr(close + 1 - kSuffix.size(), kSuffix.size()) != kSuffix || count.size() != 1 ||
        count[0] < u'0' || count[0] > u'7') {
      CouldNotInterpret();
    }
    unused = count[0] - u'0';
    text.remove_prefix(close + 1);
  }
  std::string octets = Hex(text);
  // DER: no unused bits without octets, and the unused bits are zero.
  if (unused != 0 && (octets.empty() || (octets.back() & ((1u << unused) - 1)) != 0)) {
    CouldNotInterpret();
  }
  return static_cast<char>(unused) + octets;
}

// A registered or built-in name, the brace form OIDToName gives for other
// identifiers ("{ id-kp 99 }", "{ 9 9 }"), or dotted text.
std::string ObjectOctets(std::u16string_view text) {
  std::string name = Narrow(Trimmed(text));
  std::string dotted;
  if (!name.empty() && name.front() == '{' && name.back() == '}') {
    std::string inner = name.substr(1, name.size() - 2);
    std::size_t at = inner.find_first_not_of(' ');
    std::size_t end = inner.find(' ', at);
    std::string first = at == std::string::npos ? "" : inner.substr(at, end - at);
    if (!first.empty() && (first[0] < '0' || first[0] > '9')) {
      dotted = NameToOID(first);
      if (dotted.empty()) dotted = BuiltInNameToOID(first);
      if (dotted.empty()) CouldNotInterpret();
      at = end;
    }
    for (;;) {
      at = inner.find_first_not_of(' ', at);
      if (at == std::string::npos) break;
      end = inner.find(' ', at);
      dotted += (dotted.empty() ? "" : ".") + inner.substr(at, end - at);
      at = end;
    }
  } else {
    dotted = NameToOID(name);
    if (dotted.empty()) dotted = BuiltInNameToOID(name);
    if (dotted.empty()) dotted = name;
  }
  // Dotted text without a dot would become INTEGER contents.
  if (dotted.find('.') == std::string::npos) CouldNotInterpret();
  try {
    return TextToOID(dotted);
  } catch (const Exception&) {
    CouldNotInterpret();
  }
}

double RealValue(std::u16string_view text) {
  std::string s = Narrow(Trimmed(text));
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range) throw EValueError("Overflow");
  if (error != std::errc() || end != s.data() + s.size() || s.empty()) CouldNotInterpret();
  return value;
}

bool InCharacterSet(std::uint32_t tag, unsigned char c) {
  switch (tag) {
    case kTagNumericString: return (c >= '0' && c <= '9') || c == ' ';
    case kTagPrintableString:
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
    case kTagIA5String: return c < 0x80;
    case kTagVisibleString: return c >= 0x20 && c < 0x7F;
    default: return true;  // Teletex, Videotex, Graphic, General: 8-bit text
  }
}

std::string StringOctets(std::uint32_t tag, std::u16string_view text) {
  std::string octets;
  bool ok = true;
  if (tag == kTagUTF8String) {
    ok = WideToUTF8(text, octets);
  } else if (tag == kTagBMPString) {
    ok = WideToBMP(text, octets);
  } else if (tag == kTagUniversalString) {
    ok = WideToUCS4(text, octets);
  } else {
    octets = Narrow(text);
    for (unsigned char c : octets) ok = ok && InCharacterSet(tag, c);
  }
  if (!ok) CouldNotInterpret();
  return octets;
}

void EditTime(TASN1Struct& node, std::u16string_view text, bool generalized) {
  TCalendarTime t;
  if (!ParseTimeText(text, t)) CouldNotInterpret();
  if (!generalized && !FitsUTCTime(t)) {
    // A Time CHOICE holds the years a UTCTime cannot as GeneralizedTime.
    std::int32_t alternative = -1;
    for (std::int32_t i = 0; i < node.ChoiceCount() && alternative < 0; ++i) {
      const TASN1Struct* alt = node.Choices(i);
      if (alt->Cls() == kClsUniversal && alt->Tag() == kTagGeneralizedTime) alternative = i;
    }
    if (alternative < 0) CouldNotInterpret();
    if (node.ReadOnly()) node.SetReadOnly(false);
    node.SelectChoice(alternative);
  }
  if (!generalized) t.Millisecond = 0;  // a UTCTime has whole seconds
  SetTime(node, t);
}

// Every open-type field the edited identifier selects is identified again.
// The names are relative to an owner of the identifier (the field's own, or
// one further up when the identifier is a path such as /algorithm/algorithm).
void Reidentify(TASN1Struct& id) {
  for (const std::string& name : std::vector<std::string>(id.Identifies())) {
    int depth = 0;
    for (TASN1Struct* owner = id.Owner(); owner != nullptr && depth < 8;
         owner = owner->Owner(), ++depth) {
      TASN1Struct* field = owner->FindField(name);
      if (field != nullptr && IsExplicitWrapper(*field)) field = field->Items(0);
      if (field == nullptr) continue;
      const bool open = field->TypeIdentified() ||
                        (field->Template() != nullptr && field->Template()->TypeIdentified());
      if (!open || field->IdentifyingField() != &id) continue;
      if (field->ReadOnly()) field->SetReadOnly(false);
      field->TypeIdentify();
      field->MarkModified();
      break;
    }
  }
}

// The hexadecimal of a complete encoding, decoded against the node's type.
// A scratch node of the same type is tried first, so a failure changes
// nothing.
void EditConstructed(TASN1Struct& node, std::u16string_view text) {
  std::string der = Hex(text);
  try {
    ASN1Ref scratch = ASN1Ref::Create();
    if (node.Typed()) scratch->CopyTypeInfo(&node, false);
    if (ASN1FromString(der, scratch) != static_cast<std::int64_t>(der.size())) CouldNotInterpret();
  } catch (const Exception&) {
    WipeString(der);
    CouldNotInterpret();
  }
  if (node.ReadOnly()) node.SetReadOnly(false);
  std::string before;  // to restore the node should its own decode fail
  try {
    before = node.EncodeToString();
  } catch (const Exception&) {
  }
  try {
    node.LoadFromString(der);
  } catch (const Exception&) {
    try {
      if (!before.empty()) node.LoadFromString(before);
    } catch (const Exception&) {
    }
    WipeString(der);
    WipeString(before);
    CouldNotInterpret();
  }
  node.MarkModified();
  WipeString(der);
  WipeString(before);
}

}  // namespace

void EditContent(TASN1Struct& node, const std::u16string& text) {
  if (text.empty()) return;
  if (node.Constructed()) {
    if (IsExplicitWrapper(node)) return EditContent(*node.Items(0), text);
    return EditConstructed(node, text);
  }
  if (IsUntypedTagged(node)) CouldNotInterpret();
  const std::uint32_t tag = ValueTag(node);
  if (IsCharacterStringTag(tag)) return WriteContents(node, StringOctets(tag, text));
  switch (tag) {
    case kTagBoolean: return WriteContents(node, BooleanOctets(text));
    case kTagInteger: {
      std::string octets = Hex(text);
      if (octets.empty()) CouldNotInterpret();
      return WriteContents(node, octets);
    }
    case kTagEnumerated: CouldNotInterpret();  // not editable as text
    case kTagNull:
      if (!Trimmed(text).empty()) CouldNotInterpret();
      return;
    case kTagBitString: return WriteContents(node, BitStringOctets(text));
    case kTagOID: WriteContents(node, ObjectOctets(text)); return Reidentify(node);
    case kTagReal: return SetReal(node, RealValue(text));
    case kTagUTCTime: return EditTime(node, text, false);
    case kTagGeneralizedTime: return EditTime(node, text, true);
    default: return WriteContents(node, Hex(text));  // OCTET STRING and other types
  }
}

}  // namespace halvex
