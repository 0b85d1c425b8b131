/*
 * Keeps the element wrappers of a SEQUENCE OF or SET OF in step with the items of its node.
 * Adding, deleting and clearing change the node between PrepareWrite and Written, adjust the
 * wrappers and then call Changed. The element class has to be set before elements can be added.
 */
#include "toolkit/asn1/wrappers/list_wrapper.h"

#include "toolkit/asn1/wrappers/internal/wrapper_nodes.h"

namespace halvex {

using wrapper_nodes::PrepareWrite;
using wrapper_nodes::Written;

const TWrapperClass& TASNCustomOFFieldWrapper::StaticClass() {
  static const TWrapperClass cls{"TASNCustomOFFieldWrapper", &TASNConstructedWrapper::StaticClass(),
                                 nullptr};
  return cls;
}
const TWrapperClass& TASNCustomOFFieldWrapper::ClassType() const { return StaticClass(); }

TASNCustomOFFieldWrapper::TASNCustomOFFieldWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData,
                                                   TASN1Struct* ATemplate)
    : TASNConstructedWrapper(AOwner, AData, ATemplate) {}

void TASNCustomOFFieldWrapper::SetElementClass(const TWrapperClass& cls) {
  // Existing children were made with the previous class, so they are retired before it is
  // replaced.
  RetireChildren();
  FElementClass = &cls;
  SyncElements(0, FElementClass);
}

void TASNCustomOFFieldWrapper::SyncChildren() const {
  SyncElements(ValueNode()->ItemCount(), FElementClass);
}

TASNCustomWrapper& TASNCustomOFFieldWrapper::AddElement() {
  TOperation operation;
  TASN1Struct* list = ValueNode();
  PrepareWrite(*list);
  TASN1Struct* item = list->AddItem();
  std::int32_t index = list->ItemCount() - 1;
  try {
    // An open-type element is identified before its wrapper is requested, so the wrapper binds to
    // the typed node.
    if (item->TypeIdentified()) item->TypeIdentify();
    Written(*list);
    TASNCustomWrapper* element = Items(index);
    if (element == nullptr) throw Exception("AddElement: the list has no element class");
    Changed();
    // The wrapper is looked up again, because Changed may have refreshed the children since
    // element was fetched.
    return *Items(index);
  } catch (...) {
    // A failure takes the new item out again if it is still there, so the list and its wrappers
    // return to their former length.
    if (list->ItemCount() > index) list->DeleteItem(index);
    SyncChildren();
    throw;
  }
}

void TASNCustomOFFieldWrapper::DeleteElement(std::int32_t index) {
  TOperation operation;
  TASN1Struct* list = ValueNode();
  HALVEX_ASSERT("Asn1", index >= 0 && index < list->ItemCount(), "Index out of range");
  // Children are matched to items first, so that the index means the same element in both. The
  // wrapper is then removed before the node it is bound to.
  SyncChildren();
  PrepareWrite(*list);
  RemoveChild(index);
  list->DeleteItem(index);
  Written(*list);
  Changed();
}

void TASNCustomOFFieldWrapper::Clear() {
  TOperation operation;
  TASN1Struct* list = ValueNode();
  if (list->ItemCount() <= 0) return;
  RetireChildren();
  PrepareWrite(*list);
  list->AllocContents(0);
  Written(*list);
  SyncChildren();
  Changed();
}

void TASNCustomOFFieldWrapper::LoadFromStream(Stream& stream) {
  TOperation operation;
  // Loading replaces the items, so their wrappers are retired beforehand.
  RetireChildren();
  TASNConstructedWrapper::LoadFromStream(stream);
}

}  // namespace halvex
