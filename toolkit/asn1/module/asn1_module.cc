/*
 * Compiles the built-in module texts into root nodes held for the whole process and connects the
 * compiler to the node code. The ModuleCompiler object passes calls from the nodes on to the
 * module functions and the type registry, including those made at node destruction and engine
 * shutdown. InitASN1Modules starts the engine and installs these hooks before it compiles;
 * NewTypedNode draws its types from the registry.
 */
#include "toolkit/asn1/module/asn1_module.h"

#include <mutex>

#include "toolkit/asn1/module/internal/module_type_names.h"
#include "toolkit/asn1/module/module_compiler.h"
#include "toolkit/asn1/module/module_texts.h"
#include "toolkit/asn1/module/module_writer.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/node/node_services.h"

namespace halvex {
namespace {

struct Roots {
  std::recursive_mutex lock;
  ASN1Ref pkix_cert, pkix_crl, cms, cert_store;
};

Roots& TheRoots() {
  static Roots* roots = new Roots();  // lives until exit; nodes go at shutdown
  return *roots;
}

void CompileInto(ASN1Ref& root, std::string_view text) {
  // Held through the whole compile, so threads asking for the same root at once compile it only
  // once; the later ones find it filled.
  std::lock_guard<std::recursive_mutex> guard(TheRoots().lock);
  if (root) return;
  InstallModuleCompiler();
  ASN1Ref node = ASN1Ref::Create();
  // Compiled into a local node first: if this throws, the root stays empty and a later call can
  // try again.
  CompileModuleText(*node, text);
  root = node;
}

}  // namespace

namespace {

// The compiler's side of the node: module text in and out, type names,
// recursive fields' types, and the type registry's part in node teardown
// and engine shutdown.
class ModuleCompiler final : public TModuleCompilerService {
 public:
  std::int64_t LoadModule(TASN1Struct& node, Stream& stream) override {
    return CompileModuleStream(node, stream);
  }
  std::int64_t SaveModule(TASN1Struct& node, Stream& stream, int format,
                          std::vector<std::string>* written_names) override {
    return SaveModuleText(node, stream, format, written_names);
  }
  void SetTypeName(TASN1Struct& node, const std::string& type_expression) override {
    halvex::SetTypeName(node, type_expression);
  }
  bool ResolvePendingType(TASN1Struct& node) override { return ResolvePendingReference(node); }
  void BeforeDestroy(TASN1Struct& node) override { TypeRegistry::Instance().BeforeDestroy(node); }
  void BeforeShutdown() override {
    // The roots go before the registry is emptied, so nodes destroyed here can still be reported
    // to it through BeforeDestroy.
    DoneASN1Modules();
    TypeRegistry::Instance().Clear();
  }
};

}  // namespace

void InstallModuleCompiler() {
  // One object for the whole process, so the registered address stays valid and repeated calls
  // register the same one.
  static ModuleCompiler compiler;
  RegisterModuleCompiler(&compiler);
}

void InitPKIX_Cert() { CompileInto(TheRoots().pkix_cert, PKIXCertModuleText()); }
void InitPKIX_CRL() { CompileInto(TheRoots().pkix_crl, PKIXCRLModuleText()); }
void InitCMS() { CompileInto(TheRoots().cms, CMSModuleText()); }
void InitCertStore() { CompileInto(TheRoots().cert_store, CertStoreModuleText()); }

void InitASN1Modules() {
  if (!ASN1Initialized()) InitASN1();
  InstallModuleCompiler();
  InitPKIX_Cert();
  InitPKIX_CRL();
  InitCMS();
  InitCertStore();
}

void DoneASN1Modules() {
  Roots& roots = TheRoots();
  std::lock_guard<std::recursive_mutex> guard(roots.lock);
  // Released in the reverse of the order in which InitASN1Modules compiles them. A released root
  // is empty again, so a later Init call compiles it anew.
  roots.cert_store.reset();
  roots.cms.reset();
  roots.pkix_crl.reset();
  roots.pkix_cert.reset();
}

TASN1Struct* PKIXCertRoot() { return TheRoots().pkix_cert.get(); }
TASN1Struct* PKIXCRLRoot() { return TheRoots().pkix_crl.get(); }
TASN1Struct* CMSRoot() { return TheRoots().cms.get(); }
TASN1Struct* CertStoreRoot() { return TheRoots().cert_store.get(); }

TASN1Struct& RequirePKIXCert() {
  TASN1Struct* root = PKIXCertRoot();
  HALVEX_ASSERT("PKIX_Cert", root != nullptr,
                "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert to correct.");
  return *root;
}

ASN1Ref NewTypedNode(const std::string& type_name) {
  ASN1Ref type = TypeRegistry::Instance().FindAny(type_name);
  if (!type) throw Exception("Type not registered: " + type_name);
  ASN1Ref node = ASN1Ref::Create();
  node->CopyTypeInfo(type.get(), false);
  return node;
}

}  // namespace halvex
