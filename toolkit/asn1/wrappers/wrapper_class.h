// Wrapper classes as values.
//
// A choice wrapper keeps one wrapper class per alternative of its type and a
// list wrapper one for its elements; both create their child wrappers from
// these class references, as the class library does with class types.
// TWrapperClass carries a class's name, its parent (for class tests such as
// the typed accessors of a choice) and the factory that constructs it bound
// to a node. Every wrapper class has one, returned by its static
// StaticClass() and by its virtual ClassType().
#pragma once

#include <memory>

namespace halvex {

class TASN1Struct;
class TASNCustomWrapper;

struct TWrapperClass {
  using TFactory = std::unique_ptr<TASNCustomWrapper> (*)(TASNCustomWrapper* owner,
                                                          TASN1Struct* data, TASN1Struct* templ);
  const char* Name;
  const TWrapperClass* Parent;  // nullptr for TASNCustomWrapper
  TFactory Create;              // nullptr for classes that are only bases

  // True for this class and every class derived from ancestor.
  bool InheritsFrom(const TWrapperClass& ancestor) const noexcept {
    for (const TWrapperClass* c = this; c != nullptr; c = c->Parent) {
      if (c == &ancestor) return true;
    }
    return false;
  }
};

// The factory of a concrete wrapper class W.
template <typename W>
std::unique_ptr<TASNCustomWrapper> CreateWrapper(TASNCustomWrapper* owner, TASN1Struct* data,
                                                 TASN1Struct* templ) {
  return std::make_unique<W>(owner, data, templ);
}

}  // namespace halvex
