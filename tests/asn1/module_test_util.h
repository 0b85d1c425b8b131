// Helpers shared by the module compiler's tests: compiling small texts,
// the error of a compilation, and the fixtures' paths.
#pragma once

#include <string>
#include <string_view>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/module_compiler.h"
#include "toolkit/asn1/module/module_errors.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/stream.h"

namespace halvex::test {

// Joins lines with CR LF ("\t" in the lines stays a tab).
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The message and line of the EModuleError a compilation raises
// ("" / -1 when it succeeds).
struct CompileError {
  std::string message;
  int line = -1;
};
inline CompileError ErrorOfCompiling(std::string_view text) {
  ASN1Ref node = ASN1Ref::Create();
  try {
    CompileModuleText(*node, text);
  } catch (const EModuleError& e) {
    return {e.what(), e.Line()};
  }
  return {};
}

inline ASN1Ref Compile(std::string_view text) {
  ASN1Ref node = ASN1Ref::Create();
  CompileModuleText(*node, text);
  return node;
}

inline std::string Fixture(const std::string& name) {
  return ReadFileBytes(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/asn1/module/" + name);
}

// Decodes the contents of a node into its Encapsulated value (what the
// typed wrappers do when they bind to such a node).
inline TASN1Struct* DecodeEncapsulated(TASN1Struct* node) {
  if (node == nullptr || node->Encapsulated() == nullptr) return nullptr;
  node->Encapsulated()->LoadFromString(node->ContentOctets());
  return node->Encapsulated();
}

}  // namespace halvex::test
