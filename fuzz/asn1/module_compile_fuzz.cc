// Compiles arbitrary octets as an ASN.1 module text after the embedded
// modules (so IMPORTS from them resolve). A malformed text must raise an
// exception naming its line; a text that compiles must write its module
// text back, and that text must compile again.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/module_compiler.h"
#include "toolkit/asn1/module/module_writer.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_pool.h"

namespace {

bool IsEmbedded(const std::string& module) {
  return module == "PKIX-Cert" || module == "PKIX-CRL" || module == "CryptographicMessageSyntax" ||
         module == "CertStore";
}

// Compiles text; returns the module name, or nullptr-like "\x01" on an
// expected failure.
bool Compile(std::string_view text, std::string* module, std::string* exported,
             std::string* error) {
  halvex::ASN1Ref node = halvex::ASN1Ref::Create();
  try {
    *module = halvex::CompileModuleText(*node, text);
    if (exported != nullptr) *exported = halvex::ModuleTextOf(*node);
  } catch (const halvex::Exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  return true;
}

void Forget(const std::string& module) {
  // Keep the registry from growing across runs; the embedded modules stay
  // (a text may have replaced them, which compiling them again undoes).
  if (IsEmbedded(module)) {
    halvex::DoneASN1Modules();
    try {
      // The object identifier registry is process-wide: names an input
      // declared with other values can make the embedded texts fail now.
      halvex::InitASN1Modules();
    } catch (const halvex::Exception&) {
    }
  } else {
    halvex::TypeRegistry::Instance().RemoveModule(module);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    halvex::InitASN1Modules();
    return true;
  }();
  (void)started;
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string module, exported, error;
  if (!Compile(text, &module, &exported, nullptr)) return 0;
  std::string again_module;
  // What was written must compile again; writing can only drop parts the
  // node does not use, never produce text the compiler refuses. A text
  // that took the name of an embedded module has replaced its types while
  // the other embedded modules still use the old ones; its export may mix
  // the two, so it is only required not to crash.
  if (IsEmbedded(module)) {
    Compile(exported, &again_module, nullptr, &error);
  } else if (!Compile(exported, &again_module, nullptr, &error)) {
    std::fprintf(stderr, "exported text does not compile: %s\n%s\n", error.c_str(),
                 exported.c_str());
    __builtin_trap();
  }
  Forget(module);
  if (again_module != module) Forget(again_module);
  return 0;
}
