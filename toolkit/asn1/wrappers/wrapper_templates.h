// The compiled types that wrapper classes stand for.
//
// A wrapper class created without a template takes its type from the
// module that declares it. The module must have been compiled at start-up
// (InitASN1Modules); until then creating the class fails the module's
// assertion, e.g. "PKIX_Cert not initialized: Call HalvexInit.InitPKIX_Cert
// to correct.".
#pragma once

#include <cstdint>
#include <initializer_list>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

enum class TWrapperModule : std::uint8_t { kPKIXCert, kPKIXCRL, kCMS, kCertStore };

// The registry name of the module ("PKIX-Cert", "PKIX-CRL",
// "CryptographicMessageSyntax", "CertStore").
const char* WrapperModuleName(TWrapperModule module);

// given when it is not nullptr, else the template of type_name in module;
// asserts in both cases that the module is compiled. A type the module
// does not declare raises "Type not registered: <name>".
TASN1Struct* WrapperTemplate(TWrapperModule module, const char* type_name, TASN1Struct* given);
// The same for the node at an item path inside that type (the template of
// a field's unnamed SEQUENCE OF / SET OF).
TASN1Struct* WrapperTemplate(TWrapperModule module, const char* type_name,
                             std::initializer_list<std::int32_t> path, TASN1Struct* given);

}  // namespace halvex
