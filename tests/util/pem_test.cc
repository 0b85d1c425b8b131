#include "toolkit/util/pem.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/util/freed_block_watch.h"
#include "toolkit/util/base64.h"

namespace halvex {
namespace {

// What OpenSSL's PEM reader makes of a text: label, raw header text and
// contents of every block.
struct OpenSslBlock {
  std::string label, headers, bytes;
};

std::vector<OpenSslBlock> OpenSslRead(const std::string& text) {
  std::vector<OpenSslBlock> blocks;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio, &name, &header, &data, &length) != 1) break;
    blocks.push_back(
        {name, header, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length))});
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  ERR_clear_error();
  BIO_free(bio);
  return blocks;
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string Lines(const std::string& base64, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < base64.size(); i += width) out += base64.substr(i, width) + "\n";
  return out;
}

TEST(Pem, ReadsEveryBlockOfABundleWithItsLabelAndIgnoresTextAround) {
  const struct {
    const char* label;
    std::size_t size;
    std::size_t width;  // Base64 line length
  } cases[] = {
      {"CERTIFICATE", 700, 64},           {"X509 CRL", 1, 64},
      {"NEW CERTIFICATE REQUEST", 2, 76}, {"PRIVATE KEY", 48, 4},
      {"TRUSTED CERTIFICATE", 3, 1000},
  };
  std::string text = "Certificate:\n    Data: not armour\n";
  std::vector<std::string> contents;
  std::vector<std::size_t> lines;
  for (const auto& c : cases) {
    contents.push_back(RandomBytes(c.size, static_cast<unsigned>(c.size)));
    lines.push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    text += std::string("-----BEGIN ") + c.label + "-----\n" +
            Lines(Base64Encode(contents.back()), c.width) + "-----END " + c.label +
            "-----\nsubject=CN = between blocks\n\n";
  }
  const std::vector<PemBlock> blocks = PemDecode(text);
  const std::vector<OpenSslBlock> oracle = OpenSslRead(text);
  ASSERT_EQ(blocks.size(), std::size(cases));
  ASSERT_EQ(oracle.size(), std::size(cases));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].label, cases[i].label);
    EXPECT_EQ(blocks[i].label, oracle[i].label);
    EXPECT_EQ(blocks[i].bytes, contents[i]) << cases[i].label;
    EXPECT_EQ(blocks[i].bytes, oracle[i].bytes) << cases[i].label;
    EXPECT_EQ(blocks[i].line, lines[i]) << cases[i].label;
    EXPECT_TRUE(blocks[i].headers.empty());
    EXPECT_FALSE(blocks[i].Encrypted());
  }
}

TEST(Pem, HeaderLinesAreReportedNotDecoded) {
  const std::string body = RandomBytes(96, 7);
  const std::string text =
      "-----BEGIN RSA PRIVATE KEY-----\n"
      "Proc-Type: 4,ENCRYPTED\n"
      "DEK-Info: AES-128-CBC,3F1E6C3A0B0D4E2B9A8C7D6E5F4A3B2C\n"
      "Comment: a header value folded\n"
      "  over two lines\n"
      "\n" +
      Lines(Base64Encode(body), 64) + "-----END RSA PRIVATE KEY-----\n";
  const std::vector<PemBlock> blocks = PemDecode(text);
  ASSERT_EQ(blocks.size(), 1u);
  const PemBlock& block = blocks[0];
  EXPECT_EQ(block.bytes, body);
  ASSERT_EQ(block.headers.size(), 3u);
  EXPECT_EQ(block.headers[0].name, "Proc-Type");
  EXPECT_EQ(block.headers[0].value, "4,ENCRYPTED");
  EXPECT_EQ(block.headers[1].value, "AES-128-CBC,3F1E6C3A0B0D4E2B9A8C7D6E5F4A3B2C");
  EXPECT_EQ(block.headers[2].value, "a header value folded over two lines");
  EXPECT_TRUE(block.Encrypted());
  ASSERT_NE(block.FindHeader("dek-info"), nullptr);
  EXPECT_EQ(block.FindHeader("dek-info")->name, "DEK-Info");
  EXPECT_EQ(block.FindHeader("X-None"), nullptr);

  const std::vector<OpenSslBlock> oracle = OpenSslRead(text);
  ASSERT_EQ(oracle.size(), 1u);
  EXPECT_EQ(oracle[0].bytes, body);
  EXPECT_NE(oracle[0].headers.find("DEK-Info: AES-128-CBC,"), std::string::npos);
}

TEST(Pem, CrlfLineEndsAndBlanksReadAsPlainLines) {
  const std::string body = RandomBytes(200, 3);
  std::string plain = "-----BEGIN CERTIFICATE-----\n" + Lines(Base64Encode(body), 64) +
                      "-----END CERTIFICATE-----\n";
  std::string crlf;
  for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string blanks = "  -----BEGIN CERTIFICATE-----  \n\n\t" +
                             Lines(Base64Encode(body), 60) + " \n-----END CERTIFICATE-----";
  for (const std::string& text : {plain, crlf, blanks}) {
    const std::vector<PemBlock> blocks = PemDecode(text);
    ASSERT_EQ(blocks.size(), 1u) << text;
    EXPECT_EQ(blocks[0].label, "CERTIFICATE");
    EXPECT_EQ(blocks[0].bytes, body) << text;
  }
  EXPECT_EQ(OpenSslRead(crlf).at(0).bytes, body);
}

TEST(Pem, DamageIsReportedWithItsLineAndColumn) {
  const std::string good = "MIIBCgKCAQEAq83vEXAMPLE0000000000000000000000000000000000000000000\n";
  const struct {
    std::string text;
    std::size_t line, column;
    const char* message;
  } cases[] = {
      {"-----BEGIN X-----\nMII*\n-----END X-----\n", 2, 4, "invalid Base64 character '*'"},
      {"junk\r\n-----BEGIN X-----\r\n" + good + "AAAA:AAA\r\n-----END X-----\r\n", 4, 5,
       "invalid Base64 character ':'"},
      {"-----BEGIN X-----\nZg==\nZg==\n-----END X-----\n", 3, 1,
       "Base64 text continues after its padding"},
      {"-----BEGIN X-----\nZm9vY\n-----END X-----\n", 2, 6,
       "Base64 text ends inside a group of four"},
      {"-----BEGIN CERTIFICATE-----\nZm9v\n-----END PRIVATE KEY-----\n", 3, 0,
       "END label \"PRIVATE KEY\" does not match BEGIN label \"CERTIFICATE\" of line 1"},
      {"text\n-----BEGIN CERTIFICATE-----\n" + good, 2, 0,
       "\"-----BEGIN CERTIFICATE-----\" has no END line"},
      {"-----BEGIN A-----\nZm9v\n-----BEGIN B-----\nZm9v\n-----END B-----\n", 3, 0,
       "BEGIN line inside the block begun at line 1 (its END line is missing)"},
      {"Zm9v\n-----END CERTIFICATE-----\n", 2, 0, "END line without a BEGIN line"},
      {"-----BEGIN CERTIFICATE\nZm9v\n-----END CERTIFICATE-----\n", 1, 0, "malformed BEGIN line"},
      {"-----BEGIN  DOUBLE-----\n-----END  DOUBLE-----\n", 1, 0, "malformed BEGIN line"},
      {"-----BEGIN X-----\nZm9v\n-----END X----\n", 3, 0, "malformed END line"},
      {"-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nZm9v\n-----END X-----\n", 3, 0,
       "header lines must be followed by an empty line"},
      {"-----BEGIN X-----\n: no name\n\nZm9v\n-----END X-----\n", 2, 0, "malformed header line"},
  };
  for (const auto& c : cases) {
    try {
      PemDecode(c.text);
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const EPemError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_EQ(e.Column(), c.column) << c.text;
      const std::string where = "PEM: line " + std::to_string(c.line) +
                                (c.column ? ", column " + std::to_string(c.column) : "") + ": ";
      EXPECT_EQ(e.what(), where + c.message) << c.text;
    }
  }
}

TEST(Pem, TextWithoutArmourHasNoBlocks) {
  const struct {
    std::string text;
    bool armoured;
  } cases[] = {
      {"", false},
      {"plain text\n", false},
      {std::string("\x30\x03\x02\x01\x05", 5), false},
      {"see -----BEGIN CERTIFICATE----- in a sentence\n", false},
      {"-----BEGIN X-----\n-----END X-----\n", true},
      {"notes\n \t-----BEGIN X-----\n-----END X-----\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasPemArmour(c.text), c.armoured) << c.text;
    if (!c.armoured) {
      EXPECT_TRUE(PemDecode(c.text).empty()) << c.text;
    }
  }
  const std::vector<PemBlock> empty = PemDecode("-----BEGIN X-----\n-----END X-----\n");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].bytes, "");
}

TEST(Pem, EncodeWritesWhatOpenSslWritesAndReadsBack) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 96u, 1000u}) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 11);
    const std::string text = PemEncode(bytes, "X509 CRL");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio(bio, "X509 CRL", "", reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<long>(bytes.size()));
    char* written = nullptr;
    const long length = BIO_get_mem_data(bio, &written);
    EXPECT_EQ(text, std::string(written, static_cast<std::size_t>(length))) << size;
    BIO_free(bio);
    const std::vector<PemBlock> blocks = PemDecode(text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].bytes, bytes);
  }
}

TEST(Pem, DecodedContentsAreWipedWhenTheBlockGoesAway) {
  // A long run of one secret byte, so a leftover copy is easy to find.
  const std::string secret(300, '\x5A');
  const std::string needle(64, '\x5A');
  const std::string text = PemEncode(secret, "PRIVATE KEY");
  const std::string damaged = text.substr(0, text.size() - 30) + "*\n-----END PRIVATE KEY-----\n";
  testing::FreedBlockWatch watch(needle);
  { EXPECT_EQ(PemDecode(text).at(0).bytes, secret); }
  EXPECT_THROW(PemDecode(damaged), EPemError);
  EXPECT_GT(watch.BlocksFreed(), 0);
  EXPECT_EQ(watch.BlocksFreedWithNeedle(), 0);
}

}  // namespace
}  // namespace halvex
