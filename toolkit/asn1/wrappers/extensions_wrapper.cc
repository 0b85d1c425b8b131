/*
 * Gives a certificate's extension list typed elements, lookup by identifier and key usage as a bit
 * set. Lookup works on the nodes directly, and the wrapper of an extension is fetched only once
 * its position is known. Reading and writing key usage both start from that lookup, and absence of
 * the extension stands for the unrestricted value.
 */
#include "toolkit/asn1/wrappers/extensions_wrapper.h"

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/asn1/wrappers/wrapper_templates.h"

namespace halvex {

namespace {

constexpr const char* kKeyUsage = "2.5.29.15";

// The keyUsage BIT STRING contents of a set (unused-bits octet first).
std::string KeyUsageContents(TKeyUsage usage) {
  // Trailing zero bits are dropped and counted in the first octet. Usage 0xA0 gives 05 A0,
  // decipherOnly alone (0x100) gives 07 00 80, and an empty set gives the single octet 00.
  std::string data;
  if (usage & KeyUsageBit(decipherOnly)) {
    data = {static_cast<char>(usage & 0xFF), static_cast<char>(0x80)};
  } else if ((usage & 0xFF) != 0) {
    data = {static_cast<char>(usage & 0xFF)};
  }
  int unused = 0;
  if (!data.empty()) {
    // The last octet is never zero here, being either 0x80 or a low byte tested above, so the loop
    // ends at its lowest set bit.
    auto last = static_cast<std::uint8_t>(data.back());
    while ((last & (1u << unused)) == 0) ++unused;
  }
  return std::string(1, static_cast<char>(unused)) + data;
}

}  // namespace

const TWrapperClass& TExtensions::StaticClass() {
  static const TWrapperClass cls{"TExtensions", &TASNCustomOFFieldWrapper::StaticClass(),
                                 &CreateWrapper<TExtensions>};
  return cls;
}
const TWrapperClass& TExtensions::ClassType() const { return StaticClass(); }

TExtensions::TExtensions(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNCustomOFFieldWrapper(
          AOwner, AData, WrapperTemplate(TWrapperModule::kPKIXCert, "Extensions", ATemplate)) {
  SetElementClass(TExtension::StaticClass());
  FinishCreate();
}

TExtension& TExtensions::Items(std::int32_t Index) const { return FieldAs<TExtension>(Index); }
TExtension& TExtensions::Add() { return static_cast<TExtension&>(AddElement()); }
void TExtensions::Delete(std::int32_t Index) { DeleteElement(Index); }

std::int32_t TExtensions::IndexOf(const std::string& oid) const {
  // The text is converted once, and the encoded octets are then compared with each extension's
  // first field. An extension without fields is skipped.
  std::string wanted = TextToOID(oid);
  TASN1Struct* list = ValueNode();
  for (std::int32_t i = 0; i < list->ItemCount(); ++i) {
    TASN1Struct* extension = list->Items(i);
    if (extension->ItemCount() > 0 && extension->Items(0)->ContentView() == wanted) return i;
  }
  return -1;
}

TKeyUsage TExtensions::KeyUsage() const {
  std::int32_t index = IndexOf(kKeyUsage);
  if (index < 0) return kUnrestrictedKeyUsage;
  TBitString& bits = Items(index).ExtnValue().AsIdCeKeyUsage();
  std::int32_t size = bits.Size();
  // Only the unused-bits octet is present, so no usage is granted. This differs from a missing
  // extension, which returns 511.
  if (size < 2) return 0;
  TKeyUsage usage = bits.Octets(1);
  if (size >= 3 && (bits.Octets(2) & 0x80) != 0) usage |= KeyUsageBit(decipherOnly);
  return usage;
}

void TExtensions::SetKeyUsage(TKeyUsage Value) {
  TOperation operation;
  std::int32_t index = IndexOf(kKeyUsage);
  if (Value == kUnrestrictedKeyUsage) {
    if (index >= 0) Delete(index);
    return;
  }
  TExtension* extension = nullptr;
  if (index >= 0) {
    extension = &Items(index);
  } else {
    extension = &Add();
    // The identifier goes in before the value is reached through ExtnValue, so that the value is
    // accessed as that of a keyUsage extension.
    extension->SetExtnID(kKeyUsage);
    extension->SetCritical(true);
  }
  std::string contents = KeyUsageContents(Value);
  extension->ExtnValue().AsIdCeKeyUsage().SetValue(OctetsToHex(contents, false));
}

}  // namespace halvex
