/*
 * Finds the compiled type behind a wrapper class from a module and a type name. Info maps the
 * module to its registry name, root and assertion text. WrapperTemplate checks the root, then
 * returns the caller's node or looks the type up, and the path overload walks on from that type to
 * a nested field.
 */
#include "toolkit/asn1/wrappers/wrapper_templates.h"

#include <string>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/type_registry.h"

namespace halvex {

namespace {

struct ModuleInfo {
  const char* name;
  const char* unit;
  const char* message;
  TASN1Struct* (*root)();
};

// The enumerator serves directly as the index, so the rows must stay in the order of
// TWrapperModule: kCMS is 2 and picks the third row.
const ModuleInfo& Info(TWrapperModule module) {
  static const ModuleInfo kModules[] = {
      {"PKIX-Cert", "PKIX_Cert",
       "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert to correct.", &PKIXCertRoot},
      {"PKIX-CRL", "PKIX_CRL", "PKIX_CRL not initialized: Call HalvexInit.InitPKIX_CRL to correct.",
       &PKIXCRLRoot},
      {"CryptographicMessageSyntax", "CMS",
       "CMS not initialized: Call HalvexInit.InitCMS to correct.", &CMSRoot},
      {"CertStore", "CertStore",
       "CertStore not initialized: Call HalvexInit.InitCertStore to correct.", &CertStoreRoot},
  };
  return kModules[static_cast<std::size_t>(module)];
}

}  // namespace

const char* WrapperModuleName(TWrapperModule module) { return Info(module).name; }

TASN1Struct* WrapperTemplate(TWrapperModule module, const char* type_name, TASN1Struct* given) {
  const ModuleInfo& info = Info(module);
  HALVEX_ASSERT(info.unit, info.root() != nullptr, info.message);
  if (given != nullptr) return given;
  ASN1Ref type = TypeRegistry::Instance().Find(info.name, type_name);
  if (!type) throw Exception(std::string("Type not registered: ") + type_name);
  // The registry keeps the template for the life of the module.
  return type.get();
}

TASN1Struct* WrapperTemplate(TWrapperModule module, const char* type_name,
                             std::initializer_list<std::int32_t> path, TASN1Struct* given) {
  TASN1Struct* node = WrapperTemplate(module, type_name, given);
  if (given != nullptr) return given;
  // Each index picks a child of the node reached so far: {2, 0} goes to item 2, then to the first
  // item inside it. An empty path gives the type itself.
  for (std::int32_t item : path) {
    if (item < 0 || item >= node->ItemCount()) {
      throw Exception(std::string("Type not registered: ") + type_name + " (field)");
    }
    node = node->Items(item);
  }
  return node;
}

}  // namespace halvex
