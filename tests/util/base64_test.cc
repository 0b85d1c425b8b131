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
  }
}

}  // namespace
}  // namespace halvex
