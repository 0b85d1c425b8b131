// DumpASN1 line by line against OpenSSL's asn1parse (ASN1_parse_dump, the
// function behind the command): the same elements in the same order, with
// the same offsets, depths, header and contents lengths and type names,
// and the same values where both print one (integers, booleans, object
// identifiers, text strings and times, octet strings). Inputs: every
// certificate of the system's bundle and the committed fixtures (CRL, CMS,
// BER with indefinite lengths, a store file).
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/objects.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/asn1/asn1_test_util.h"
#include "tests/common/ca_bundle.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/util/stream.h"

namespace halvex {
namespace {

struct Element {
  std::size_t offset = 0, depth = 0, header = 0;
  long length = -1;  // -1: indefinite
  bool constructed = false;
  std::string type;   // OpenSSL's spelling: "SEQUENCE", "cont [ 0 ]"
  std::string value;  // OpenSSL's spelling; empty when either side prints none
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "   17:d=3  hl=2 l=   1 prim: INTEGER           :01"; EOC lines and the
// continuation lines of printed text are left out.
std::vector<Element> OpenSslDump(const std::string& der) {
  BIO* bio = BIO_new(BIO_s_mem());
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_parse_dump(bio, p, static_cast<long>(der.size()), 0, 0);
  char* text = nullptr;
  const long size = BIO_get_mem_data(bio, &text);
  std::istringstream lines(std::string(text, static_cast<std::size_t>(size)));
  BIO_free(bio);
  std::vector<Element> out;
  std::string line;
  while (std::getline(lines, line)) {
    Element e;
    char length[16] = {}, kind[8] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), " %zu:d=%zu hl=%zu l=%15[ 0-9inf] %4[a-z]: %n", &e.offset,
                    &e.depth, &e.header, length, kind, &used) != 5) {
      continue;
    }
    e.length = std::string(length).find("inf") != std::string::npos ? -1 : std::atol(length);
    e.constructed = std::string(kind) == "cons";
    const std::string rest = line.substr(static_cast<std::size_t>(used));
    e.type = TrimRight(rest.substr(0, 18));
    if (e.type == "EOC") continue;
    if (rest.size() > 18) e.value = rest.substr(18);
    out.push_back(e);
  }
  return out;
}

std::string Unquote(const std::string& quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && quoted[i + 1] == 'x' && i + 3 < quoted.size()) {
      out += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += quoted[i];
    }
  }
  return out;
}

std::string HexDigits(const std::string& octets) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : octets) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// An INTEGER's contents as OpenSSL prints them: sign, then the magnitude
// in hexadecimal without leading zero octets.
std::string OpenSslInteger(std::string octets) {
  const bool negative = !octets.empty() && static_cast<unsigned char>(octets[0]) >= 0x80;
  if (negative) {
    // Two's complement magnitude: invert and add one.
    for (char& c : octets) c = static_cast<char>(~c);
    for (std::size_t i = octets.size(); i-- > 0;) {
      if (++reinterpret_cast<unsigned char&>(octets[i]) != 0) break;
    }
  }
  std::size_t lead = 0;
  while (lead + 1 < octets.size() && octets[lead] == 0) ++lead;
  return std::string(negative ? "-" : "") + HexDigits(octets.substr(lead));
}

std::string DottedOf(const std::string& openssl_name) {
  ASN1_OBJECT* object = OBJ_txt2obj(openssl_name.c_str(), 0);
  if (object == nullptr) return "?" + openssl_name;
  char dotted[256];
  OBJ_obj2txt(dotted, sizeof dotted, object, 1);
  ASN1_OBJECT_free(object);
  return dotted;
}

const char* const kRawTextTypes[] = {"PRINTABLESTRING", "IA5STRING",       "UTF8STRING",
                                     "T61STRING",       "VISIBLESTRING",   "NUMERICSTRING",
                                     "UTCTIME",         "GENERALIZEDTIME", "GENERALSTRING"};

// Our value in OpenSSL's spelling, for the types whose values both print;
// empty otherwise. their_value tells which form OpenSSL chose.
std::string ValueAsOpenSsl(const std::string& type, const std::string& ours,
                           const std::string& their_value) {
  if (type == "INTEGER" || type == "ENUMERATED") return ":" + OpenSslInteger(test::Hex(ours));
  if (type == "BOOLEAN") return ours;  // TRUE/FALSE against OpenSSL's octet value
  if (type == "OBJECT") return ":" + ours.substr(0, ours.find(' '));
  if (type == "OCTET STRING") {
    if (their_value.rfind("[HEX DUMP]:", 0) == 0) return "[HEX DUMP]:" + HexDigits(test::Hex(ours));
    return ":" + test::Hex(ours);
  }
  for (const char* raw : kRawTextTypes) {
    if (type == raw) return ":" + Unquote(ours);
  }
  return "";
}

// Parses our dump, taking the type names from OpenSSL's lines (our names
// are the same words in another case, "[n]" for "cont [ n ]" and
// TeletexString for T61STRING).
std::vector<Element> OurDump(const std::string& der, const std::vector<Element>& theirs) {
  std::istringstream lines(DumpASN1(der));
  std::vector<Element> out;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" }") == std::string::npos) continue;
    // "    17 [2]    1:       INTEGER 01": offset, [header], length, then
    // two blanks of indentation per level.
    Element e;
    char length[8] = {};
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos ||
        std::sscanf(line.c_str(), "%zu [%zu] %7[ 0-9inf]:", &e.offset, &e.header, length) != 3) {
      ADD_FAILURE() << "unreadable dump line: " << line;
      continue;
    }
    e.length = std::string(length).find("inf") != std::string::npos ? -1 : std::atol(length);
    std::string rest = line.substr(colon + 2);
    const std::size_t indent = rest.find_first_not_of(' ');
    e.depth = indent / 2;
    rest = rest.substr(indent);
    e.constructed = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " {") == 0;
    if (e.constructed) rest.resize(rest.size() - 2);
    const Element* match = out.size() < theirs.size() ? &theirs[out.size()] : nullptr;
    const std::string their_type = match ? match->type : "";
    std::string word = rest;
    if (Upper(rest).rfind("TELETEXSTRING", 0) == 0 && their_type == "T61STRING") {
      word = rest.substr(0, 13);  // the same type under its other name
      e.type = their_type;
    } else if (rest.rfind("[", 0) == 0) {
      word = rest.substr(0, rest.find(']') + 1);
      e.type = "cont [ " + word.substr(1, word.size() - 2) + " ]";
    } else if (Upper(rest).rfind(their_type, 0) == 0 && !their_type.empty()) {
      word = rest.substr(0, their_type.size());
      e.type = their_type;
    } else {
      e.type = Upper(rest);
    }
    const std::string value = rest.size() > word.size() ? rest.substr(word.size() + 1) : "";
    if (!e.constructed && match) e.value = ValueAsOpenSsl(e.type, value, match->value);
    out.push_back(e);
  }
  return out;
}

void ExpectSameDump(const std::string& der) {
  const std::vector<Element> theirs = OpenSslDump(der);
  const std::vector<Element> ours = OurDump(der, theirs);
  ASSERT_FALSE(theirs.empty());
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Element& a = ours[i];
    const Element& b = theirs[i];
    SCOPED_TRACE("element at offset " + std::to_string(b.offset));
    ASSERT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.header, b.header);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.constructed, b.constructed);
    EXPECT_EQ(a.type, b.type);
    if (a.value.empty() || b.value.find('\r') != std::string::npos) continue;
    if (a.type == "OBJECT") {
      EXPECT_EQ(a.value.substr(1), DottedOf(b.value.substr(1)));
    } else if (a.type == "BOOLEAN") {
      EXPECT_EQ(a.value == "FALSE", b.value == ":0") << a.value << " vs " << b.value;
    } else if (b.value.size() + 1 < a.value.size() && a.type == "OCTET STRING") {
      // OpenSSL prints text octets up to the first line break.
      EXPECT_EQ(a.value.substr(0, b.value.size()), b.value);
    } else {
      EXPECT_EQ(a.value, b.value);
    }
  }
}

TEST(Asn1Dump, EveryBundleCertificateDumpsAsAsn1parseReportsIt) {
  ASSERT_GE(test::Bundle().size(), 50u) << "install Debian's ca-certificates";
  for (const test::BundleCert& cert : test::Bundle()) {
    SCOPED_TRACE(cert.path);
    ExpectSameDump(cert.der);
  }
}

TEST(Asn1Dump, FixturesDumpAsAsn1parseReportsThem) {
  const std::string dir = std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/asn1/";
  for (const char* name : {"module/crl.der", "module/cms_signed.der", "module/cms_enveloped.der",
                           "module/leaf_pss.der", "module/store.scl", "module/v1.der",
                           "node/indefinite.der", "node/small.der"}) {
    SCOPED_TRACE(name);
    ExpectSameDump(ReadFileBytes(dir + name));
  }
}

}  // namespace
}  // namespace halvex
