// The catalogue of the PKIX wrapper classes: for every class its base,
// kind (C structured, CH choice or open type, OF list), the module type it
// stands for, its published properties in order (with their types: a
// class name, "OID text", "Boolean", "string", "wide string", or a named
// value type), its enumeration and the element class of a list. The
// generated classes come from asn1_wrapgen; the classes written by hand
// (TSigned, TCertificate, TName, TRdnsequence, TExtensions, TAny) are
// listed beside them. Tools and tests read it; the classes themselves do
// not need it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/wrappers/wrapper_class.h"

namespace halvex {

struct TWrapperProperty {
  std::string Name;
  std::string Type;
};

struct TWrapperCatalogueEntry {
  std::string Class;
  std::string Base;
  std::string Kind;  // "C", "CH" or "OF"
  std::string Module;
  std::string Type;
  std::vector<TWrapperProperty> Properties;
  std::string Enumeration;
  std::vector<std::string> Members;  // the undefined member first
  std::string Element;               // OF: the element class
  const TWrapperClass* ClassRef = nullptr;
};

const std::vector<TWrapperCatalogueEntry>& GeneratedWrapperCatalogue();
const std::vector<TWrapperCatalogueEntry>& HandWrittenWrapperCatalogue();
// Both, hand-written classes first; nullptr when there is no such class.
const TWrapperCatalogueEntry* FindWrapperClass(std::string_view name);

}  // namespace halvex
