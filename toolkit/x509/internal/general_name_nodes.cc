/*
 * Reads GeneralName nodes in place, accepting both the implicitly tagged and the wrapped form.
 * Results are views and pointers into the caller's tree, so they must not outlive it.
 */
#include "toolkit/x509/internal/general_name_nodes.h"

#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::x509_nodes {

std::string_view NameValue(const TASN1Struct* name) {
  if (name == nullptr) return {};
  if (!name->Constructed()) return name->ContentView();
  return Count(name) == 1 ? Contents(Item(name, 0)) : std::string_view{};
}

const TASN1Struct* DirectoryNameOf(const TASN1Struct* name) {
  if (name == nullptr || !name->Constructed()) return nullptr;
  const TASN1Struct* first = Item(name, 0);
  // SET children are the RDNs themselves, and no children is an empty Name; a single SEQUENCE
  // child is the wrapped form.
  if (Count(name) == 0 || IsSet(first)) return name;  // the Name itself, implicitly tagged
  return IsSequence(first) && Count(name) == 1 ? first : nullptr;
}

const TASN1Struct* LastDirectoryName(const TASN1Struct* names) {
  const TASN1Struct* last = nullptr;
  for (std::int32_t i = 0; i < Count(names); ++i) {
    const TASN1Struct* name = Item(names, i);
    if (IsContext(name, kDirectoryName))
      if (const TASN1Struct* dn = DirectoryNameOf(name)) last = dn;
  }
  return last;
}

}  // namespace halvex::x509_nodes
