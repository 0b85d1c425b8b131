// TExtensions: the extensions of a certificate (SEQUENCE OF Extension),
// with lookup by identifier and the key usage as a property.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/wrappers/key_usage.h"
#include "toolkit/asn1/wrappers/list_wrapper.h"

namespace halvex {

class TExtension;

class TExtensions : public TASNCustomOFFieldWrapper {
 public:
  explicit TExtensions(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                       TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  TExtension& Items(std::int32_t Index) const;
  TExtension& Add();
  void Delete(std::int32_t Index);
  // The position of the extension with that identifier (dotted text), -1.
  std::int32_t IndexOf(const std::string& oid) const;

  // The keyUsage extension (2.5.29.15) as a set: the low byte is the first
  // data octet, decipherOnly the top bit of the second one; 511 when the
  // extension is absent. Setting 511 removes the extension; any other
  // value writes it (DER: trailing zero bits dropped), as a new critical
  // extension when there is none.
  TKeyUsage KeyUsage() const;
  void SetKeyUsage(TKeyUsage Value);
};

}  // namespace halvex
