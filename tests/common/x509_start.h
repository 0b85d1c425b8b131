// The start-up every program of the X.509 units needs, done once however
// often it is called: the ASN.1 engine, the module compiler with the
// embedded module texts and the value conversions. Benchmarks and fuzz
// targets call it; GoogleTest programs use X509Environment, which adds the
// certificate signing rules.
#pragma once

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex::test {

inline bool StartX509Toolkit() {
  static const bool started = [] {
    InitASN1();
    InstallModuleCompiler();
    InitASN1Modules();
    InstallValueConversions();
    return true;
  }();
  return started;
}

}  // namespace halvex::test
