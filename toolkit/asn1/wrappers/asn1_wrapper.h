// Typed wrappers: objects with properties over ASN.1 nodes.
//
// A wrapper never holds a value itself. It is bound to one TASN1Struct node
// (counted) and to the compiled template of its type, and every property
// reads or writes that node. A structured wrapper has one child wrapper per
// published field, in field order; a list wrapper one per element; a choice
// wrapper the wrapper of the selected alternative. Child wrappers are made
// the first time they are asked for and stay until their node is replaced
// (Refresh re-binds them then), so binding a large value costs only what is
// read.
//
// A node whose contents carry another value (an OCTET STRING or BIT STRING
// with an Encapsulated node: extension values, public keys) is read through
// that value: the wrapper decodes it from the contents when it binds, and
// Changed encodes it back into the contents after an edit. Changed runs
// after every edit made through a property; inside an encapsulated value
// it climbs to the wrapper that holds the container.
//
// References returned by wrappers stay valid until an edit re-binds that
// part of the tree (choosing another alternative, deleting an element,
// loading a new value): ask again afterwards. Wrappers and their nodes are
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/wrappers/wrapper_class.h"
#include "toolkit/util/exception.h"

namespace halvex {

class Stream;

// A typed accessor used on a value of another class ("Invalid class
// typecast").
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

class TASNCustomWrapper {
 public:
  // Binds the wrapper to data (a fresh ReadOnly node when none is given)
  // and to the compiled type templ. A node without type information is
  // given the template's; a node with an Encapsulated value has it decoded
  // from its contents. owner (not owned) is the wrapper this one is a
  // child of.
  TASNCustomWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate);
  TASNCustomWrapper(const TASNCustomWrapper&) = delete;
  TASNCustomWrapper& operator=(const TASNCustomWrapper&) = delete;
  virtual ~TASNCustomWrapper();

  static const TWrapperClass& StaticClass();
  virtual const TWrapperClass& ClassType() const;
  const char* ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const TWrapperClass& ancestor) const {
    return ClassType().InheritsFrom(ancestor);
  }

  TASN1Struct* Data() const noexcept { return FData.get(); }
  TASN1Struct* Template() const noexcept { return FTemplate.get(); }
  TASNCustomWrapper* GetOwner() const noexcept { return FOwner; }
  // Set when this wrapper or one above it sits inside an Encapsulated value.
  bool InEncapsulation() const noexcept { return FEncapsulated; }

  // Copies source's value into this wrapper (source.AssignTo(*this)).
  void Assign(const TASNCustomWrapper& source);
  // Saves the value into a wiping memory stream and loads it into dest.
  virtual void AssignTo(TASNCustomWrapper& dest) const;

  // Re-reads the child wrappers from the node: an Encapsulated value is
  // decoded again, children whose node was replaced are bound anew.
  virtual void Refresh();
  // Clears every child; a list wrapper removes its elements.
  virtual void Clear();
  // After an edit: an Encapsulated value is encoded back into the node's
  // contents; inside an encapsulation the owner's Changed runs, otherwise
  // the children are refreshed.
  virtual void Changed();
  // Decodes one DER element from the stream into the node (its
  // Encapsulated value when it has one), writable and keeping every field
  // the input held; then Changed.
  virtual void LoadFromStream(Stream& stream);
  // Writes the node (its Encapsulated value when it has one) as DER.
  virtual void SaveToStream(Stream& stream) const;
  void LoadFromString(std::string_view der);
  std::string SaveToString() const;

  // The field names from the outermost wrapper down, joined by ".";
  // list elements as "[i]".
  std::string GetNamePath() const;

  // While the update count is above 0, Changed and Refresh do nothing;
  // EndUpdate back to 0 runs Changed.
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();
  std::int32_t UpdateCount() const noexcept { return FUpdateCount; }

  // The child wrappers: fields in field order, or list elements. Items is
  // nullptr for a field that has no wrapper class.
  std::int32_t ItemCount() const;
  TASNCustomWrapper* Items(std::int32_t index) const;

 protected:
  // How a child finds its node inside this wrapper's value node.
  enum class TBinding : std::uint8_t {
    kItem,         // the item itself
    kTaggedItem,   // the value inside an explicit tag around the item
    kTagSequence,  // the one field of an implicitly tagged one-field
                   // SEQUENCE (an explicit tag written as IMPLICIT)
    kElement,      // a list element: the item, typed by the list's Template
    kFixed,        // bound once, by AddChildWrapper
  };

  // Creates a child wrapper of class cls over data at once and appends it
  // to the children; the child inherits the encapsulation flag.
  TASNCustomWrapper* AddChildWrapper(const TWrapperClass& cls, TASN1Struct* templ,
                                     TASN1Struct* data);
  // Appends a child that is made when first asked for: item `item` of the
  // value node (cls nullptr: a field without wrapper class). Returns its
  // position among the children.
  std::int32_t DefineField(const TWrapperClass* cls, std::int32_t item, TBinding binding);
  // Gives the child at position `child` another class (a derived class
  // filling in a field its base left without one).
  void SetFieldClass(std::int32_t child, const TWrapperClass* cls);
  // The child at that position, of class W (EInvalidCast otherwise).
  template <typename W>
  W& FieldAs(std::int32_t child) const {
    W* w = dynamic_cast<W*>(Items(child));
    if (w == nullptr) throw EInvalidCast();
    return *w;
  }

  // The node the properties read: the Encapsulated value, or the node.
  TASN1Struct* ValueNode() const;
  // The template of that value.
  TASN1Struct* ValueTemplate() const;
  // Whether the node carries the type this wrapper stands for.
  bool TypedAsTemplate() const;
  // A wrapper created without template stands for its node's own type.
  void UseDataAsTemplate();
  // The end of a constructor: binds the children to a typed node.
  void FinishCreate() { RefreshNode(false); }

  // Refresh's work; decode false when the Encapsulated value was just
  // encoded from the value (after an edit).
  void RefreshNode(bool decode);
  virtual void RefreshChildren(bool decode);
  // RefreshNode of another wrapper (a selected alternative, an element).
  static void RefreshWrapper(TASNCustomWrapper& wrapper, bool decode) {
    wrapper.RefreshNode(decode);
  }
  // Lists keep their element children in step with the node's items.
  virtual void SyncChildren() const {}
  // Resizes the children to n element slots of class cls (lists).
  void SyncElements(std::int32_t n, const TWrapperClass* cls) const;
  void RemoveChild(std::int32_t child);
  void RetireChildren();
  // Re-identifies the open-type fields that id selects and refreshes their
  // wrappers, here and in every owner (after id's value changed).
  void IdentifierChanged(TASN1Struct* id);
  // For value wrappers after writing their node: Changed, then the fields
  // the node identifies are re-identified.
  void ValueChanged();

  // Hands a child wrapper over for destruction once the outermost wrapper
  // operation on this thread has finished.
  static void Retire(std::unique_ptr<TASNCustomWrapper> wrapper);

  // Keeps wrappers that an edit replaces alive until the outermost edit on
  // this thread returns.
  class TOperation {
   public:
    TOperation() noexcept;
    ~TOperation();
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;
  };

 private:
  struct TChildSlot {
    const TWrapperClass* Class = nullptr;
    std::int32_t Item = 0;
    TBinding Binding = TBinding::kItem;
    std::unique_ptr<TASNCustomWrapper> Wrapper;
  };

  TASN1Struct* SlotData(const TChildSlot& slot, std::int32_t position) const;
  TASN1Struct* SlotTemplate(const TChildSlot& slot) const;
  TASNCustomWrapper* MakeChild(TChildSlot& slot, std::int32_t position) const;
  void BindType();

  std::int32_t FUpdateCount = 0;
  ASN1Ref FData;
  ASN1Ref FTemplate;
  mutable std::vector<TChildSlot> FChildren;
  TASNCustomWrapper* FOwner = nullptr;
  bool FEncapsulated = false;
};

// Wrappers of a field of a structured value: every wrapper but the
// framework's root class.
class TASNCustomFieldWrapper : public TASNCustomWrapper {
 public:
  using TASNCustomWrapper::TASNCustomWrapper;
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
};

// A SEQUENCE or SET with one child per published field. Without a
// template the data node is its own template.
class TASNConstructedWrapper : public TASNCustomFieldWrapper {
 public:
  TASNConstructedWrapper(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
};

// Any element (a field declared ANY); no properties.
class TAny : public TASNConstructedWrapper {
 public:
  explicit TAny(TASNCustomWrapper* AOwner = nullptr, TASN1Struct* AData = nullptr,
                TASN1Struct* ATemplate = nullptr);
  static const TWrapperClass& StaticClass();
  const TWrapperClass& ClassType() const override;
};

}  // namespace halvex
