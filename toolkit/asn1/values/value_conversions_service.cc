// The value conversions' side of the node: TASN1Struct::EditField ends in
// EditContent through this service.
#include "toolkit/asn1/node/node_services.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex {

namespace {

class ValueConversions final : public TValueConversionService {
 public:
  void EditContent(TASN1Struct& node, const std::u16string& text) override {
    halvex::EditContent(node, text);
  }
};

}  // namespace

void InstallValueConversions() {
  static ValueConversions service;
  if (ValueConversionService() != &service) RegisterValueConversions(&service);
}

}  // namespace halvex
