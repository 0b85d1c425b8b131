// Helpers shared by the value-conversion tests: nodes made from a tag and
// contents, the vector files, and the expected failure text.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex::test {

inline const std::string kCouldNot = "Could not interpret contents";

// A primitive node with these identifiers and contents (hexadecimal).
inline ASN1Ref Primitive(std::uint32_t tag, std::string_view contents_hex = "",
                         std::uint8_t cls = kClsUniversal) {
  ASN1Ref node;
  CreateNode(node, cls, false, tag);
  node->SetContents(Hex(contents_hex));
  return node;
}

// A context-tagged node implicitly carrying the universal type of tag.
inline ASN1Ref Implicit(std::uint32_t context_tag, std::uint32_t universal_tag,
                        std::string_view contents_hex = "") {
  ASN1Ref node = Primitive(context_tag, contents_hex, kClsContext);
  node->SetImplicit(true);
  node->SetImplicitTag(universal_tag);
  return node;
}

inline std::string ContentsHex(const TASN1Struct& node) { return OctetsToHex(node.ContentView()); }

// The lines of a vector file in tests/fixtures/asn1/values/, each split at
// blanks ("-" stands for an empty field).
inline std::vector<std::vector<std::string>> VectorLines(const std::string& name) {
  std::ifstream in(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/asn1/values/" + name);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w == "-" ? std::string() : w);
    if (!fields.empty()) lines.push_back(fields);
  }
  return lines;
}

// Starts the module texts (for object identifier names and typed values)
// and registers the value conversions with the node.
class ValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitASN1Modules();
    InstallValueConversions();
  }
};

}  // namespace halvex::test
