// The descriptive values a catalogue item publishes: a distinguished name
// as fourteen text properties (TMPX501Name) and a validity period
// (TMPX509Validity). An item creates its own read-only, so what it shows
// of its certificate cannot be written over; a writable one tells its
// owner of every non-empty value set.
//
//   TMPX501Name name;                     // writable, no owner
//   name.SetCommonName(u"Alice");
//   name.commonName();                    // u"Alice", tag 12 (UTF8String)
#pragma once

#include <functional>
#include <string>

#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_names.h"

namespace halvex {

class TCertificateItem;

class TMPX501Name {
 public:
  // owner: the item it belongs to (none for a free-standing name);
  // onChange: told of every non-empty value set.
  explicit TMPX501Name(TCertificateItem* owner = nullptr, bool readOnly = false,
                       std::function<void()> onChange = {});

  TCertificateItem* GetOwner() const noexcept { return FOwner; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  // The whole record, slot texts with their string tags.
  const TX501Name& Name() const noexcept { return FName; }
  // Copies all fourteen slots with their tags (a read-only destination
  // stays unchanged).
  void Assign(const TMPX501Name& source);
  // What a binding writes, read-only or not.
  void Fill(const TX501Name& name) { FName = name; }

#define HALVEX_X501_PROPERTY(field, Setter)                                \
  const std::u16string& field() const noexcept { return FName.field.Str; } \
  void Setter(const std::u16string& value) { Set(FName.field, value); }
  HALVEX_X501_PROPERTY(commonName, SetCommonName)
  HALVEX_X501_PROPERTY(surname, SetSurname)
  HALVEX_X501_PROPERTY(countryName, SetCountryName)
  HALVEX_X501_PROPERTY(localityName, SetLocalityName)
  HALVEX_X501_PROPERTY(stateOrProvinceName, SetStateOrProvinceName)
  HALVEX_X501_PROPERTY(organizationName, SetOrganizationName)
  HALVEX_X501_PROPERTY(organizationalUnitName, SetOrganizationalUnitName)
  HALVEX_X501_PROPERTY(title, SetTitle)
  HALVEX_X501_PROPERTY(name, SetName)
  HALVEX_X501_PROPERTY(givenName, SetGivenName)
  HALVEX_X501_PROPERTY(initials, SetInitials)
  HALVEX_X501_PROPERTY(generationQualifier, SetGenerationQualifier)
  HALVEX_X501_PROPERTY(dnQualifier, SetDnQualifier)
  HALVEX_X501_PROPERTY(emailAddress, SetEmailAddress)
#undef HALVEX_X501_PROPERTY

 private:
  void Set(TX500String& slot, const std::u16string& value);

  TCertificateItem* FOwner;
  bool FReadOnly;
  std::function<void()> FOnChange;
  TX501Name FName;
};

class TMPX509Validity {
 public:
  explicit TMPX509Validity(bool readOnly = false) : FReadOnly(readOnly) {}

  bool ReadOnly() const noexcept { return FReadOnly; }
  TDateTime notBefore() const noexcept { return FNotBefore; }
  TDateTime notAfter() const noexcept { return FNotAfter; }
  void SetNotBefore(TDateTime value) noexcept {
    if (!FReadOnly) FNotBefore = value;
  }
  void SetNotAfter(TDateTime value) noexcept {
    if (!FReadOnly) FNotAfter = value;
  }
  // Copies both dates (a read-only destination stays unchanged).
  void Assign(const TMPX509Validity& source) noexcept;
  // What a binding writes, read-only or not.
  void Fill(TDateTime notBefore, TDateTime notAfter) noexcept {
    FNotBefore = notBefore;
    FNotAfter = notAfter;
  }

 private:
  bool FReadOnly;
  TDateTime FNotBefore = 0;
  TDateTime FNotAfter = 0;
};

}  // namespace halvex
