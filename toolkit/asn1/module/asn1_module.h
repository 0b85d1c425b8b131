// Start-up of the module compiler and of the embedded module texts.
//
// InstallModuleCompiler plugs the compiler into the node (LoadFromStream
// format 2, SaveToStream bit 2, AddChoice type names) and the type
// registry into node destruction and engine shutdown. InitASN1Modules
// starts the engine when needed and compiles the four embedded texts in
// their order: PKIX-Cert (root Certificate), PKIX-CRL (root
// CertificateList), CryptographicMessageSyntax (root ContentInfo) and
// CertStore (root CertStore). Each root node is kept until the engine
// shuts down; a text is compiled only while its root is still empty. A
// text that fails to compile raises its EModuleError, which the program's
// start-up lets through so the program stops.
#pragma once

#include <string>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

void InstallModuleCompiler();

void InitPKIX_Cert();
void InitPKIX_CRL();
void InitCMS();
void InitCertStore();
// All of the above in order (after InitASN1 and InstallModuleCompiler).
void InitASN1Modules();
// Releases the root nodes (also run by DoneASN1 through its hook).
void DoneASN1Modules();

// The compiled roots, or nullptr while their module is not compiled.
TASN1Struct* PKIXCertRoot();
TASN1Struct* PKIXCRLRoot();
TASN1Struct* CMSRoot();
TASN1Struct* CertStoreRoot();

// The PKIX-Cert root; fails the assertion "PKIX_Cert not initialized: Call
// HalvexInit.InitPKIX_Cert to correct." while it is missing.
TASN1Struct& RequirePKIXCert();

// A fresh node carrying the registered type of that name (any module,
// case ignored); raises "Type not registered: NAME" when there is none.
ASN1Ref NewTypedNode(const std::string& type_name);

}  // namespace halvex
