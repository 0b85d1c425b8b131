// Helpers shared by the wrapper tests: the compiled modules and value
// conversions, typed parsing, the fixtures of tests/fixtures/asn1/ and
// OpenSSL's parse as the independent reading.
#pragma once

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "tests/asn1/asn1_test_util.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/asn1/wrappers/asn1_wrappers.h"
#include "toolkit/util/stream.h"

namespace halvex::test {

// Compiles the embedded modules and installs the value conversions once.
class WrapperTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitASN1Modules();
    InstallValueConversions();
  }
};

// A fixture file of tests/fixtures/asn1/<unit>/<name>.
inline std::string AsnFixture(const std::string& unit, const std::string& name) {
  return ReadFileBytes(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/asn1/" + unit + "/" +
                       name);
}

// der decoded as the registered type (ReadOnly: zero-copy, as the store
// reads certificates).
inline ASN1Ref ParseAs(const std::string& type, std::string_view der, bool read_only = true) {
  ASN1Ref node = NewTypedNode(type);
  node->SetReadOnly(read_only);
  ASN1FromString(der, node);
  return node;
}

// UTF-8 of a wide text, for comparing with OpenSSL's UTF-8.
inline std::string Utf8(const std::u16string& text) {
  std::string out;
  if (!WideToUTF8(text, out)) ADD_FAILURE() << "text with a lone surrogate";
  return out;
}

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

inline X509Ptr OpenSSLCertificate(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace halvex::test
