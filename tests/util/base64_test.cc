#include "toolkit/util/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace halvex {
namespace {

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(Base64Encode(std::string("\xFB\xFF\x00", 3)), "+/8A") << "both extra letters";
}

TEST(Base64, DecodingSkipsEveryCharacterOutsideTheAlphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
    std::string text = "YW";
    text += static_cast<char>(c);
    text += "Jj";
    EXPECT_EQ(Base64Decode(text), "abc") << "byte " << c;
  }
  EXPECT_EQ(Base64Decode("YW Jj"), "abc");
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\r\n"), "foobar");
}

TEST(Base64, IncompleteAndUnusualInputDecodesWithoutError) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"Zg", "f"},  // padding left out
      {"Zm8", "fo"},
      {"YWJjZ", "abc"},  // a dangling letter carries no whole octet
      {"Z", ""},
      {"====", ""},
      {"Zh==", "f"},              // unused low bits ignored
      {"Zg==Zg==", "f\x06\x60"},  // "=" is skipped, not an end mark
      {"\x80\xFF\x01", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

// OpenSSL's EVP_EncodeBlock writes the same unbroken, padded text.
std::string OpenSslEncode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

TEST(Base64, AgreesWithOpenSslAndRoundTripsEveryLength) {
  std::mt19937 random(20261221);
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(text, OpenSslEncode(bytes)) << length;
    ASSERT_EQ(Base64Decode(text), bytes) << length;
    std::string broken;  // lines of 64, as PEM writes them
    for (std::size_t i = 0; i < text.size(); i += 64) broken += text.substr(i, 64) + "\r\n";
    ASSERT_EQ(Base64Decode(broken), bytes) << length;
    ASSERT_EQ(Base64DecodeStrict(text), bytes) << length;
    ASSERT_EQ(Base64DecodeStrict(broken), bytes) << length;
  }
}

TEST(Base64Strict, DecodesPaddedGroupsAcrossBlanks) {
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"  \r\n", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9vYmFy", "foobar"},
      {"YW Jj", "abc"},
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"Z g = =\t", "f"},  // blanks may split even the padding
      {"Zh==", "f"},       // unused low bits are ignored, as OpenSSL does
      {"+/8A", std::string("\xFB\xFF\x00", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64DecodeStrict(c.text), c.bytes) << c.text;
}

TEST(Base64Strict, ReportsTheFirstCharacterAtFault) {
  const struct {
    std::string text;
    std::size_t offset;
    const char* message;
  } cases[] = {
      {"YW*j", 2, "invalid Base64 character '*'"},
      {"Zm9v-", 4, "invalid Base64 character '-'"},
      {std::string("Zm\0v", 4), 2, "invalid Base64 character 0x00"},
      {"Zm9v\xC3\xA9", 4, "invalid Base64 character 0xc3"},
      {"Zm9v\fYmFy", 4, "invalid Base64 character 0x0c"},  // only blank, tab, CR, LF skip
      {"Zg==Zg==", 4, "Base64 text continues after its padding"},
      {"Zg== x", 5, "Base64 text continues after its padding"},
      {"Z===", 1, "misplaced Base64 padding '='"},
      {"====", 0, "misplaced Base64 padding '='"},
      {"Zm9v=", 4, "misplaced Base64 padding '='"},
      {"Zg=g", 3, "Base64 letter after padding '='"},
      {"Zg", 2, "Base64 text ends inside a group of four"},
      {"Zm9vY", 5, "Base64 text ends inside a group of four"},
      {"Zg=\n", 4, "Base64 text ends inside a group of four"},
  };
  for (const auto& c : cases) {
    try {
      Base64DecodeStrict(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const EBase64Error& e) {
      EXPECT_EQ(e.Offset(), c.offset) << c.text;
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

}  // namespace
}  // namespace halvex
