// The value wrappers that read and write through the value conversions:
// INTEGER and ENUMERATED, strings and object identifiers, BOOLEAN, times.
#include "toolkit/asn1/wrappers/value_wrappers.h"

#include <cctype>

#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"
#include "toolkit/mp/int/mp_convert.h"

namespace halvex {

namespace {

using wrapper_nodes::Narrow;
using wrapper_nodes::Widen;

[[noreturn]] void CannotInterpret() { throw EValueError("Could not interpret contents"); }

// Accepts an optional minus sign followed by at least one digit. "-5" passes; "", "-", "+5" and "
// 5" do not.
bool IsDecimal(const std::string& text) {
  std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

// Defines the class descriptor, ClassType and a constructor that only forwards. Parent must be the
// real C++ base, as it is used both for the descriptor chain and for the constructor call.
#define HALVEX_VALUE_CLASS(Class, Parent)                                                  \
  const TWrapperClass& Class::StaticClass() {                                              \
    static const TWrapperClass cls{#Class, &Parent::StaticClass(), &CreateWrapper<Class>}; \
    return cls;                                                                            \
  }                                                                                        \
  const TWrapperClass& Class::ClassType() const { return StaticClass(); }                  \
  Class::Class(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)      \
      : Parent(AOwner, AData, ATemplate) {}

HALVEX_VALUE_CLASS(TIntegerWrapper, TOctetString)
HALVEX_VALUE_CLASS(TEnumeratedWrapper, TIntegerWrapper)
HALVEX_VALUE_CLASS(TStringWrapper, TASNCustomFieldWrapper)
HALVEX_VALUE_CLASS(TWideStringWrapper, TASNCustomFieldWrapper)
HALVEX_VALUE_CLASS(TBooleanWrapper, TASNCustomFieldWrapper)
HALVEX_VALUE_CLASS(TUTCTime, TASNCustomFieldWrapper)
HALVEX_VALUE_CLASS(TGeneralizedTime, TUTCTime)

#undef HALVEX_VALUE_CLASS

// ---- INTEGER, ENUMERATED -----------------------------------------------------------

using wrapper_nodes::TValueView;

// Empty contents give empty text and not "0", so callers can tell an unset INTEGER from zero.
// TCertificate::Version relies on this.
std::string TIntegerWrapper::Value() const {
  TValueView view(*ValueNode(), ValueTemplate());
  if (view->ContentView().empty()) return {};
  MPInt value = AsMPInt(*view);
  return MPIntToDec(value);
}

// Empty text empties the contents, the counterpart of Value. Otherwise the text is checked in full
// before SetMPInt, so bad input throws with the number unwritten.
void TIntegerWrapper::SetValue(const std::string& decimal) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  if (decimal.empty()) {
    wrapper_nodes::PrepareWrite(*view);
    view->SetLength(0);
  } else {
    MPInt value;
    if (!IsDecimal(decimal) || !DecToMPInt(value, decimal)) CannotInterpret();
    SetMPInt(*view, value, false);
  }
  // The edit was made on the view, so Commit has to come before Written and ValueChanged, which
  // deal with the node itself. The other setters that use a view keep the same order.
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

// Hides the decimal text accessors of TIntegerWrapper with plain 32-bit ones.
std::int32_t TEnumeratedWrapper::Value() const {
  return AsInteger(*TValueView(*ValueNode(), ValueTemplate()));
}

void TEnumeratedWrapper::SetValue(std::int32_t value) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  SetInteger(*view, value);
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

// ---- strings ------------------------------------------------------------------------

std::string TStringWrapper::Value() const {
  TValueView view(*ValueNode(), ValueTemplate());
  // An object identifier holds encoded arcs and not characters, so it is returned as OID text and
  // skips the string conversion.
  if (view->EffectiveTag() == kTagOID && !view->Constructed()) return view->AsOIDString();
  return Narrow(AsWideString(*view));
}

void TStringWrapper::SetValue(const std::string& text) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  // EditContent takes wide text, so the 8-bit text is widened first. TWideStringWrapper passes its
  // text unchanged.
  EditContent(*view, Widen(text));
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

std::u16string TWideStringWrapper::Value() const {
  return AsWideString(*TValueView(*ValueNode(), ValueTemplate()));
}

void TWideStringWrapper::SetValue(const std::u16string& text) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  EditContent(*view, text);
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

bool TBooleanWrapper::Value() const {
  return AsBoolean(*TValueView(*ValueNode(), ValueTemplate()));
}

void TBooleanWrapper::SetValue(bool value) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  SetBoolean(*view, value);
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

// ---- times --------------------------------------------------------------------------

std::uint32_t TUTCTime::TimeTag() const { return kTagUTCTime; }
// The tag is what separates the two classes in SetValue, which checks the text as a time of this
// type.
std::uint32_t TGeneralizedTime::TimeTag() const { return kTagGeneralizedTime; }

// Returns the contents as stored, without parsing, so malformed text is visible here while Time
// hides it.
std::string TUTCTime::Value() const { return std::string(ValueNode()->ContentView()); }

// Stores the text exactly as given, once it has passed the check, and so keeps its spelling.
// SetTime instead builds the encoding from the calendar fields.
void TUTCTime::SetValue(const std::string& text) {
  TOperation operation;
  // The text must parse as a time of this type before it is written.
  ASN1Ref probe = ASN1Ref::Create();
  probe->SetTag(TimeTag());
  probe->SetContents(text);
  TCalendarTime parsed;
  if (!GetTime(*probe, parsed)) CannotInterpret();
  TASN1Struct& node = *ValueNode();
  wrapper_nodes::PrepareWrite(node);
  node.SetContents(text);
  wrapper_nodes::Written(node);
  ValueChanged();
}

// Contents that do not parse give a default TCalendarTime and no exception, so callers cannot tell
// a failure from that value.
TCalendarTime TUTCTime::Time() const {
  TCalendarTime time;
  if (!GetTime(*TValueView(*ValueNode(), ValueTemplate()), time)) return TCalendarTime{};
  return time;
}

void TUTCTime::SetTime(const TCalendarTime& time) {
  TOperation operation;
  TValueView view(*ValueNode(), ValueTemplate());
  // The qualifier is required: inside the class, the member SetTime hides the free function of the
  // same name.
  halvex::SetTime(*view, time);
  view.Commit();
  wrapper_nodes::Written(*ValueNode());
  ValueChanged();
}

// Each part setter reads the whole time, changes one field and writes all of it back. Going from
// 31 January to 28 February with SetMonth first would hand 31 February to SetTime; call SetTime
// once to change several parts together. If the contents do not parse, the other fields start from
// their defaults.
#define HALVEX_TIME_PART(Class, Property, Type, Field)  \
  Type Class::Property() const { return Time().Field; } \
  void Class::Set##Property(Type value) {               \
    TCalendarTime time = Time();                        \
    time.Field = value;                                 \
    SetTime(time);                                      \
  }

// The property names follow the wrapper interface and the last argument is the TCalendarTime
// field, hence Minutes with Minute. Milliseconds exist only on TGeneralizedTime, as UTCTime has no
// fractions of a second.
HALVEX_TIME_PART(TUTCTime, Year, std::uint16_t, Year)
HALVEX_TIME_PART(TUTCTime, Month, std::uint8_t, Month)
HALVEX_TIME_PART(TUTCTime, Day, std::uint8_t, Day)
HALVEX_TIME_PART(TUTCTime, Hour, std::uint8_t, Hour)
HALVEX_TIME_PART(TUTCTime, Minutes, std::uint8_t, Minute)
HALVEX_TIME_PART(TUTCTime, Seconds, std::uint8_t, Second)
HALVEX_TIME_PART(TGeneralizedTime, Milliseconds, std::uint16_t, Millisecond)

#undef HALVEX_TIME_PART

}  // namespace halvex
