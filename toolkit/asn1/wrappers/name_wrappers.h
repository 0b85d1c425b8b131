// Distinguished names: TRdnsequence (SEQUENCE OF RelativeDistinguishedName)
// and TName (the CHOICE around it), with the name parts of a subject or
// issuer as properties.
//
// Reading a part joins the values of every attribute of that type, in
// order, with LineSeparator (CR LF by default). Writing a part replaces
// them: a single value in a single-valued RDN is edited in place, any other
// case removes the old RDNs (or the old attributes of a multi-valued one)
// and appends one RDN per line of the text. A new directory string is a
// PrintableString when the text fits one, else a UTF8String; an edited one
// keeps its string type while the text fits it. Country and DnQualifier
// are 8-bit (PrintableString), AsEmailAddress is an IA5String.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/wrappers/choice_wrapper.h"
#include "toolkit/asn1/wrappers/list_wrapper.h"

namespace halvex {

class TRelativeDistinguishedName;

// The name parts both classes publish.
// clang-format off
#define HALVEX_NAME_PARTS(X)                  \
  X(Surname, std::u16string)                  \
  X(GivenName, std::u16string)                \
  X(Initials, std::u16string)                 \
  X(GenerationQualifier, std::u16string)      \
  X(CommonName, std::u16string)               \
  X(LocalityName, std::u16string)             \
  X(StateOrProvinceName, std::u16string)      \
  X(OrganizationName, std::u16string)         \
  X(OrganizationalUnitName, std::u16string)   \
  X(Title, std::u16string)                    \
  X(DnQualifier, std::string)                 \
  X(Country, std::string)                     \
  X(AsEmailAddress, std::string)
// clang-format on

#define HALVEX_DECLARE_NAME_PART(Name, Type) \
  Type Name() const;                         \
  void Set##Name(const Type& Value);

class TRdnsequence : public TASNCustomOFFieldWrapper {
 public:
  explicit TRdnsequence(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                        TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  TRelativeDistinguishedName& Items(std::int32_t Index) const;
  TRelativeDistinguishedName& Add();
  void Delete(std::int32_t Index);

  HALVEX_NAME_PARTS(HALVEX_DECLARE_NAME_PART)
  const std::u16string& LineSeparator() const noexcept { return FLineSeparator; }
  void SetLineSeparator(const std::u16string& Value) { FLineSeparator = Value; }

  // Every value of the attribute type (dotted text), joined by
  // LineSeparator; and the same written.
  std::u16string Part(std::string_view oid) const;
  void SetPart(std::string_view oid, const std::u16string& text);

 private:
  std::u16string FLineSeparator = u"\r\n";
};

class TName : public TASNChoiceWrapper {
 public:
  explicit TName(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                 TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  // The RDN sequence (selected first when the name is still empty).
  TRdnsequence& AsRdnSequence() const;

  HALVEX_NAME_PARTS(HALVEX_DECLARE_NAME_PART)
  const std::u16string& LineSeparator() const noexcept { return FLineSeparator; }
  void SetLineSeparator(const std::u16string& Value) { FLineSeparator = Value; }

 private:
  TRdnsequence* Sequence() const;  // nullptr while nothing is selected
  TRdnsequence& WritableSequence();
  std::u16string FLineSeparator = u"\r\n";
};

#undef HALVEX_DECLARE_NAME_PART

}  // namespace halvex
