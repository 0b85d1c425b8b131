/*
 * Gives every new name a string tag in each slot and guards later writes: the setters and Assign
 * do nothing on a read-only object, which only the header's Fill can still change.
 */
#include "toolkit/x509/catalogue/catalogue_values.h"

namespace halvex {

namespace {

// Every slot starts as UTF8String.
TX501Name EmptyName() {
  TX501Name name;
  for (const TX501Slot& slot : X501Slots()) (name.*slot.Field).Tag = kTagUTF8String;
  return name;
}

}  // namespace

TMPX501Name::TMPX501Name(TCertificateItem* owner, bool readOnly, std::function<void()> onChange)
    : FOwner(owner), FReadOnly(readOnly), FOnChange(std::move(onChange)), FName(EmptyName()) {}

void TMPX501Name::Set(TX500String& slot, const std::u16string& value) {
  if (FReadOnly) return;
  slot.Str = value;
  // Clearing a slot is stored but not reported, and the slot keeps its tag.
  if (!value.empty() && FOnChange) FOnChange();
}

void TMPX501Name::Assign(const TMPX501Name& source) {
  if (!FReadOnly) FName = source.FName;
}

void TMPX509Validity::Assign(const TMPX509Validity& source) noexcept {
  if (FReadOnly) return;
  FNotBefore = source.FNotBefore;
  FNotAfter = source.FNotAfter;
}

}  // namespace halvex
