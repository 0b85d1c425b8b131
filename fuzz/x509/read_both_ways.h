// The loop the X.509 reader fuzz targets share: the input decoded as an
// untyped tree and as the named type (ReadOnly, so re-encodings are the
// input's own octets); each tree that decodes is handed to read, which
// must answer every input without raising.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/exception.h"

namespace halvex::fuzz {

template <typename Read>
void ReadBothWays(std::string_view der, const char* type, Read read) {
  halvex::test::StartX509Toolkit();
  for (bool typed : {false, true}) {
    ASN1Ref tree = typed ? NewTypedNode(type) : ASN1Ref::Create();
    tree->SetReadOnly(true);
    try {
      ASN1FromString(der, tree);
    } catch (const Exception&) {
      continue;  // not DER of that shape: the decoder's refusal
    }
    try {
      read(tree.get());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "raised: %s\n", e.what());
      std::abort();
    }
  }
}

}  // namespace halvex::fuzz
