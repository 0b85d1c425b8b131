// The wrapper of a SEQUENCE OF or SET OF: one element wrapper per item.
//
// The elements are the items of the node (of its Encapsulated list when it
// has one), each bound to an element wrapper of the list's element class.
// AddElement appends an item of the element type (an open-type element is
// identified from its identifying field) and DeleteElement removes one;
// both, and Clear, re-encode an encapsulating container.
#pragma once

#include <cstdint>

#include "toolkit/asn1/wrappers/asn1_wrapper.h"

namespace halvex {

class TASNCustomOFFieldWrapper : public TASNConstructedWrapper {
 public:
  TASNCustomOFFieldWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;

  // The number of elements.
  std::int32_t Count() const { return ItemCount(); }
  // Appends an element and returns its wrapper (the item is removed again
  // when that fails).
  TASNCustomWrapper& AddElement();
  // Removes element index and its wrapper.
  void DeleteElement(std::int32_t index);
  // Removes every element.
  void Clear() override;
  void LoadFromStream(Stream& stream) override;

 protected:
  void SetElementClass(const TWrapperClass& cls);
  const TWrapperClass* ElementClass() const noexcept { return FElementClass; }
  void SyncChildren() const override;

 private:
  const TWrapperClass* FElementClass = nullptr;
};

}  // namespace halvex
