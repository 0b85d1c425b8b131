// The wrappers of single values: OCTET STRING and BIT STRING contents,
// INTEGER and ENUMERATED, BOOLEAN, character strings and object
// identifiers, UTCTime and GeneralizedTime.
//
// Each reads and writes its node through the value conversions
// (toolkit/asn1/values/node_values.h); a node with an Encapsulated value
// (an extension's OCTET STRING around a BIT STRING, a public key's BIT
// STRING around an INTEGER) is read through that value. Text that does not
// fit the type raises EValueError "Could not interpret contents" and
// leaves the value as it was. Every setter ends in Changed, so the
// encapsulating container is encoded again, and an object identifier that
// selects open-type fields has them identified again.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/wrappers/asn1_wrapper.h"

namespace halvex {

struct TCalendarTime;

// OCTET STRING contents.
class TOctetString : public TASNCustomFieldWrapper {
 public:
  explicit TOctetString(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                        TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  // The contents as packed upper-case hexadecimal; set: hexadecimal text
  // (characters other than hexadecimal digits are ignored).
  std::string Value() const;
  void SetValue(const std::string& hex);
  // The contents octet by octet ("Index out of range" beyond them).
  std::int32_t Size() const;
  std::uint8_t Octets(std::int32_t index) const;
  void SetOctets(std::int32_t index, std::uint8_t value);

 protected:
  // Writes octets as the contents and runs ValueChanged.
  void WriteContents(std::string_view octets);
};

// BIT STRING contents; Value includes the unused-bits octet.
class TBitString : public TOctetString {
 public:
  explicit TBitString(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                      TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  // The number of unused bits in the last octet.
  std::int32_t UnusedBits() const;
};

// INTEGER: the signed value in decimal.
class TIntegerWrapper : public TOctetString {
 public:
  explicit TIntegerWrapper(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                           TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  // Empty when there are no contents; set: decimal text, an optional "-"
  // in front (empty text removes the value).
  std::string Value() const;
  void SetValue(const std::string& decimal);
};

// ENUMERATED (and small INTEGER) values.
class TEnumeratedWrapper : public TIntegerWrapper {
 public:
  explicit TEnumeratedWrapper(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                              TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  std::int32_t Value() const;
  void SetValue(std::int32_t value);
};

// 8-bit text: an OBJECT IDENTIFIER in dotted form (set: dotted text or a
// registered name), any other type as its text narrowed to 8 bits.
class TStringWrapper : public TASNCustomFieldWrapper {
 public:
  explicit TStringWrapper(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                          TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  std::string Value() const;
  void SetValue(const std::string& text);
};

// Text of a character string type as UTF-16.
class TWideStringWrapper : public TASNCustomFieldWrapper {
 public:
  explicit TWideStringWrapper(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                              TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  std::u16string Value() const;
  void SetValue(const std::u16string& text);
};

class TBooleanWrapper : public TASNCustomFieldWrapper {
 public:
  explicit TBooleanWrapper(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                           TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  bool Value() const;
  void SetValue(bool value);
};

// UTCTime: Value is the contents as text (YYMMDDhhmmssZ; setting it checks
// that it parses); the parts are read with GetTime and written back with
// SetTime.
class TUTCTime : public TASNCustomFieldWrapper {
 public:
  explicit TUTCTime(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                    TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  std::string Value() const;
  void SetValue(const std::string& text);
  std::uint16_t Year() const;
  void SetYear(std::uint16_t value);
  std::uint8_t Month() const;
  void SetMonth(std::uint8_t value);
  std::uint8_t Day() const;
  void SetDay(std::uint8_t value);
  std::uint8_t Hour() const;
  void SetHour(std::uint8_t value);
  std::uint8_t Minutes() const;
  void SetMinutes(std::uint8_t value);
  std::uint8_t Seconds() const;
  void SetSeconds(std::uint8_t value);
  // The whole time at once.
  TCalendarTime Time() const;
  void SetTime(const TCalendarTime& time);

 protected:
  // The tag whose text SetValue accepts.
  virtual std::uint32_t TimeTag() const;
};

// GeneralizedTime (YYYYMMDDhhmmss[.fff]Z), with milliseconds.
class TGeneralizedTime : public TUTCTime {
 public:
  explicit TGeneralizedTime(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                            TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
  std::uint16_t Milliseconds() const;
  void SetMilliseconds(std::uint16_t value);

 protected:
  std::uint32_t TimeTag() const override;
};

}  // namespace halvex
