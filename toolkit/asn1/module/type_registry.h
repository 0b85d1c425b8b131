// The process-wide registry of compiled ASN.1 types.
//
// Compiled templates (TASN1Struct nodes whose type information is filled
// in) are kept by module name and type name, in registration order, so
// that other modules can IMPORT them and untyped nodes can be given a type
// by name (ResolveTypeReference). Each template is counted once by the
// registry. Types of a text without a module name go to "(Default)".
// Registering a module again under the same name (other than "(Default)")
// releases all of its previous types first.
//
// One lock guards the registry; it is taken by registration, lookups and
// by node destruction when it checks whether a dying node is a registered
// template (such a node is replaced in the registry by a copy).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

inline constexpr const char* kDefaultModuleName = "(Default)";

class TypeRegistry {
 public:
  struct Entry {
    std::string name;
    ASN1Ref node;
  };

  static TypeRegistry& Instance();

  // Registers the listed templates under the module (empty: "(Default)").
  // Skipped: universal types named like their tag, templates that belong
  // to another module, and untyped templates (tag -1) without
  // alternatives. A name already present is replaced.
  void RegisterModuleTypes(const std::string& module, const std::vector<Entry>& types);

  // The template of a type in one module (names compared ignoring case),
  // or an empty reference.
  ASN1Ref Find(std::string_view module, std::string_view type) const;
  // The first template of that name in any module, modules in
  // registration order (names compared ignoring case).
  ASN1Ref FindAny(std::string_view type) const;
  // The module a type name is registered under, preferring `preferred`.
  std::string ModuleOf(std::string_view type, std::string_view preferred = {}) const;

  std::vector<std::string> Modules() const;
  std::vector<std::string> TypeNames(std::string_view module) const;
  bool IsRegistered(const TASN1Struct* node) const;

  // Releases the templates of one module and forgets it.
  void RemoveModule(std::string_view module);
  // Releases every template (engine shutdown).
  void Clear();

  // Called before a node is torn down: a node the registry still lists is
  // replaced there by a copy, so the registry never holds a dead node.
  void BeforeDestroy(TASN1Struct& node);

 private:
  struct Module {
    std::string name;
    std::vector<Entry> types;
    // Upper-case type name -> position in types: lookups and registration
    // stay linear in the number of types.
    std::unordered_map<std::string, std::size_t> index;
    const Entry* Find(std::string_view type) const;
  };
  TypeRegistry() = default;
  Module* FindModule(std::string_view name);
  const Module* FindModule(std::string_view name) const;
  // Drops entries and returns their references so they are released
  // after the lock is given up.
  void ForgetNodes(const std::vector<Entry>& entries);

  mutable std::recursive_mutex lock_;
  std::vector<Module> modules_;
  std::unordered_set<const TASN1Struct*> registered_;
};

}  // namespace halvex
