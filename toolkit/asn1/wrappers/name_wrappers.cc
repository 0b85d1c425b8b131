/*
 * Reads and writes the parts of a distinguished name by walking the node tree for attributes whose
 * type matches. Getters go through Part, which works on the raw nodes. Setters go through SetPart,
 * which edits through element wrappers and leaves the choice of string type to WriteText and
 * ChooseString. TName holds no name data of its own: it forwards each part to the TRdnsequence it
 * selects and hands over its line separator on the way. Two macros generate the part accessors of
 * both classes from one list.
 */
#include "toolkit/asn1/wrappers/name_wrappers.h"

#include <vector>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"
#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/asn1/wrappers/wrapper_templates.h"

namespace halvex {

namespace {

using wrapper_nodes::Narrow;
using wrapper_nodes::Widen;

// The attribute types of the name parts.
constexpr const char* kSurname = "2.5.4.4";
constexpr const char* kGivenName = "2.5.4.42";
constexpr const char* kInitials = "2.5.4.43";
constexpr const char* kGenerationQualifier = "2.5.4.44";
constexpr const char* kCommonName = "2.5.4.3";
constexpr const char* kLocalityName = "2.5.4.7";
constexpr const char* kStateOrProvinceName = "2.5.4.8";
constexpr const char* kOrganizationName = "2.5.4.10";
constexpr const char* kOrganizationalUnitName = "2.5.4.11";
constexpr const char* kTitle = "2.5.4.12";
constexpr const char* kDnQualifier = "2.5.4.46";
constexpr const char* kCountry = "2.5.4.6";
constexpr const char* kAsEmailAddress = "1.2.840.113549.1.9.1";

// A part as its property's type: wide, or narrowed to 8 bits.
std::u16string AsPart(std::u16string text, const std::u16string*) { return text; }
// The unnamed pointer argument is never read. Its type alone picks the overload, because C++
// cannot overload on the return type.
std::string AsPart(const std::u16string& text, const std::string*) { return Narrow(text); }
std::u16string FromPart(const std::u16string& value) { return value; }
std::u16string FromPart(const std::string& value) { return Widen(value); }

// The PrintableString repertoire. Characters such as '@', '*', '&' and '_' are outside it, so
// "a@b" needs another string type.
bool IsPrintable(char16_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::u16string_view(u" '()+,-./:=?").find(c) != std::u16string_view::npos;
}

// Whether text can be written as a string of that universal tag.
bool Fits(std::uint32_t tag, const std::u16string& text) {
  // Empty text skips the loop and so fits every tag, even one that the default case would refuse.
  for (char16_t c : text) {
    switch (tag) {
      case kTagPrintableString:
        if (!IsPrintable(c)) return false;
        break;
      case kTagNumericString:
        if (!(c == ' ' || (c >= '0' && c <= '9'))) return false;
        break;
      case kTagIA5String:
        if (c >= 0x80) return false;
        break;
      case kTagVisibleString:
        if (c < 0x20 || c > 0x7E) return false;
        break;
      case kTagTeletexString:
        if (c > 0xFF) return false;
        break;
      // These three take every UTF-16 unit, so no character is tested.
      case kTagUTF8String:
      case kTagBMPString:
      case kTagUniversalString: break;
      default: return false;
    }
  }
  return true;
}

// Picks the string alternative of choice for text: the current one while
// the text fits it, else PrintableString, IA5String or UTF8String.
void ChooseString(TASNChoiceWrapper& choice, const std::u16string& text) {
  // GetChoiceIndex counts from 1, and a value of 0 or less means nothing is selected.
  // AlternativeTemplate takes the same 1-based number.
  std::int32_t current = choice.GetChoiceIndex();
  if (current > 0) {
    TASN1Struct* type = choice.AlternativeTemplate(current);
    if (type != nullptr && Fits(type->EffectiveTag(), text)) return;
  }
  // Tried from the narrowest type to the widest. "Smith" fits PrintableString; "a@b" fails there
  // and takes IA5String if the CHOICE offers it, else UTF8String; "Müller" fails the first two,
  // since ü is 0xFC, and ends at UTF8String.
  for (std::uint32_t tag : {kTagPrintableString, kTagIA5String, kTagUTF8String}) {
    if (!Fits(tag, text)) continue;
    for (std::int32_t i = 1; i <= choice.ChoiceCount(); ++i) {
      TASN1Struct* type = choice.AlternativeTemplate(i);
      if (type != nullptr && type->EffectiveTag() == tag) {
        // SetChoiceIndex counts from 0, unlike GetChoiceIndex, hence the minus one.
        choice.SetChoiceIndex(i - 1);
        return;
      }
    }
  }
  // Reached when the CHOICE offers none of the three types that the text fits.
  throw EValueError("Could not interpret contents");
}

// Writes text into an attribute value: a string CHOICE (DirectoryString,
// ANSIString, EmailAddress) or a plain string.
void WriteText(TASNCustomFieldWrapper* value, const std::u16string& text) {
  if (auto* choice = dynamic_cast<TASNChoiceWrapper*>(value)) {
    ChooseString(*choice, text);
    // Fetched only after ChooseString, which may have switched the alternative; the wrapper of the
    // earlier one would be the wrong target.
    value = choice->Selected();
  }
  if (auto* wide = dynamic_cast<TWideStringWrapper*>(value)) {
    wide->SetValue(text);
  } else if (auto* narrow = dynamic_cast<TStringWrapper*>(value)) {
    narrow->SetValue(Narrow(text));
  } else {
    throw EValueError("Could not interpret contents");
  }
}

// Splits text at each separator and drops empty lines, so "a", two separators and "b" give two
// lines, and empty text gives none. An empty separator makes the whole text one line.
std::vector<std::u16string> Lines(const std::u16string& text, const std::u16string& separator) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = separator.empty() ? std::u16string::npos : text.find(separator, start);
    std::u16string line = text.substr(start, end == std::u16string::npos ? end : end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::u16string::npos) break;
    start = end + separator.size();
  }
  return lines;
}

// Compares encoded OID octets, so oid must come from TextToOID and not be dotted text. The count
// check also lets callers read Items(1), the value, after a match.
bool IsAttribute(TASN1Struct* atv, std::string_view oid) {
  return atv->ItemCount() >= 2 && atv->Items(0)->ContentView() == oid;
}

}  // namespace

// ---- TRdnsequence ------------------------------------------------------------------

const TWrapperClass& TRdnsequence::StaticClass() {
  static const TWrapperClass cls{"TRdnsequence", &TASNCustomOFFieldWrapper::StaticClass(),
                                 &CreateWrapper<TRdnsequence>};
  return cls;
}
const TWrapperClass& TRdnsequence::ClassType() const { return StaticClass(); }

TRdnsequence::TRdnsequence(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNCustomOFFieldWrapper(
          AOwner, AData, WrapperTemplate(TWrapperModule::kPKIXCert, "RDNSequence", ATemplate)) {
  // The element class must be the one that Items and Add cast to. It is set before FinishCreate,
  // which ends the construction.
  SetElementClass(TRelativeDistinguishedName::StaticClass());
  FinishCreate();
}

TRelativeDistinguishedName& TRdnsequence::Items(std::int32_t Index) const {
  return FieldAs<TRelativeDistinguishedName>(Index);
}
TRelativeDistinguishedName& TRdnsequence::Add() {
  return static_cast<TRelativeDistinguishedName&>(AddElement());
}
void TRdnsequence::Delete(std::int32_t Index) { DeleteElement(Index); }

// Returns empty text when no attribute matches, which a caller cannot tell from a single empty
// value.
std::u16string TRdnsequence::Part(std::string_view oid) const {
  std::string wanted = TextToOID(oid);
  std::u16string out;
  // A flag and not a test of out.empty(): after an empty first value the separator is still due,
  // so "" and "x" give the separator followed by "x".
  bool first = true;
  TASN1Struct* rdns = ValueNode();
  for (std::int32_t i = 0; i < rdns->ItemCount(); ++i) {
    TASN1Struct* rdn = rdns->Items(i);
    for (std::int32_t k = 0; k < rdn->ItemCount(); ++k) {
      TASN1Struct* atv = rdn->Items(k);
      if (!IsAttribute(atv, wanted)) continue;
      if (!first) out += FLineSeparator;
      out += AsWideString(*atv->Items(1));
      first = false;
    }
  }
  return out;
}

// Text without any non-empty line removes the part altogether: the old attributes are deleted and
// nothing is appended.
void TRdnsequence::SetPart(std::string_view oid, const std::u16string& text) {
  TOperation operation;
  std::string wanted = TextToOID(oid);
  std::vector<std::u16string> lines = Lines(text, FLineSeparator);
  // Must be paired with EndUpdate on every path out, which is why the catch block calls it before
  // rethrowing.
  BeginUpdate();
  try {
    TASN1Struct* rdns = ValueNode();
    // found_rdn and found_atv hold the last match, and are used only when matches is 1, where the
    // last match is the only one.
    std::int32_t found_rdn = -1, found_atv = -1, matches = 0;
    for (std::int32_t i = 0; i < rdns->ItemCount(); ++i) {
      TASN1Struct* rdn = rdns->Items(i);
      for (std::int32_t k = 0; k < rdn->ItemCount(); ++k) {
        if (!IsAttribute(rdn->Items(k), wanted)) continue;
        ++matches;
        found_rdn = i;
        found_atv = k;
      }
    }
    // Editing in place keeps the RDN's position in the name. The other branch appends at the end,
    // so a part rewritten there moves behind the remaining RDNs.
    if (matches == 1 && lines.size() == 1 && rdns->Items(found_rdn)->ItemCount() == 1) {
      WriteText(Items(found_rdn).Items(found_atv).AttrValue().Selected(), lines.front());
    } else {
      // Both loops run backwards so that a deletion does not shift the indexes still to be
      // visited.
      for (std::int32_t i = rdns->ItemCount() - 1; i >= 0; --i) {
        TASN1Struct* rdn = rdns->Items(i);
        for (std::int32_t k = rdn->ItemCount() - 1; k >= 0; --k) {
          if (!IsAttribute(rdn->Items(k), wanted)) continue;
          // Removing the last attribute would leave an empty RDN, so the whole RDN goes instead.
          // With two matching attributes in one RDN, k = 1 is deleted alone, then k = 0 finds a
          // count of 1 and deletes the RDN.
          if (rdn->ItemCount() == 1) {
            Delete(i);
            break;
          }
          Items(i).Delete(k);
        }
      }
      for (const std::u16string& line : lines) {
        TAttributeTypeAndValue& atv = Add().Add();
        // The type goes in before the value is fetched, because the type determines what kind of
        // value follows. SetAttrType takes the dotted text, not the encoded form in wanted.
        atv.SetAttrType(std::string(oid));
        WriteText(atv.AttrValue().Selected(), line);
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Each name in HALVEX_NAME_PARTS needs a constant called k plus that name above. The typed null
// pointer selects the AsPart overload for the property's type.
#define HALVEX_DEFINE_RDN_PART(Name, Type)                                                       \
  Type TRdnsequence::Name() const { return AsPart(Part(k##Name), static_cast<Type*>(nullptr)); } \
  void TRdnsequence::Set##Name(const Type& Value) { SetPart(k##Name, FromPart(Value)); }
HALVEX_NAME_PARTS(HALVEX_DEFINE_RDN_PART)
#undef HALVEX_DEFINE_RDN_PART

// ---- TName -------------------------------------------------------------------------

const TWrapperClass& TName::StaticClass() {
  static const TWrapperClass cls{"TName", &TASNChoiceWrapper::StaticClass(), &CreateWrapper<TName>};
  return cls;
}
const TWrapperClass& TName::ClassType() const { return StaticClass(); }

TName::TName(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNChoiceWrapper(AOwner, AData,
                        WrapperTemplate(TWrapperModule::kPKIXCert, "Name", ATemplate)) {
  SetAlternativeClasses({&TRdnsequence::StaticClass()});
  FinishCreate();
}

// Passes the separator down on each access, so the one set on the TName replaces any set directly
// on the sequence.
TRdnsequence* TName::Sequence() const {
  TRdnsequence* rdns = GetChoiceIndex() == 1 ? dynamic_cast<TRdnsequence*>(Selected()) : nullptr;
  if (rdns != nullptr) rdns->SetLineSeparator(FLineSeparator);
  return rdns;
}

// Selects the sequence when needed: SetChoiceIndex(0) is the alternative that GetChoiceIndex
// reports as 1.
TRdnsequence& TName::WritableSequence() {
  if (GetChoiceIndex() != 1) SetChoiceIndex(0);
  TRdnsequence* rdns = Sequence();
  if (rdns == nullptr) throw EInvalidCast();
  return *rdns;
}

// Const, yet it selects the sequence in an empty name and so can change the value. The part
// getters use Sequence and leave an empty name as it is.
TRdnsequence& TName::AsRdnSequence() const { return const_cast<TName*>(this)->WritableSequence(); }

#define HALVEX_DEFINE_NAME_PART(Name, Type)         \
  Type TName::Name() const {                        \
    TRdnsequence* rdns = Sequence();                \
    return rdns != nullptr ? rdns->Name() : Type(); \
  }                                                 \
  void TName::Set##Name(const Type& Value) { WritableSequence().Set##Name(Value); }
HALVEX_NAME_PARTS(HALVEX_DEFINE_NAME_PART)
#undef HALVEX_DEFINE_NAME_PART

}  // namespace halvex
