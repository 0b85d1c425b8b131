/*
 * Builds C++ identifiers from ASN.1 names by cutting them at hyphens or spaces, changing the case
 * of each piece and joining the pieces again. Exceptions are looked up by exact spelling before a
 * rule is applied, so a listed name bypasses the rule completely. The class name is made first:
 * TypeStem borrows ClassName word by word, while EnumPrefix and MemberStem take the finished class
 * name, "T" included. Nothing is kept between calls except constant tables.
 */
#include "tools/asn1_wrapgen/wrapgen_names.h"

#include <cctype>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace wrapgen {

namespace {

// The cast is needed because the ctype functions are undefined for a negative char.
bool Upper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool Lower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
char ToUpper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char ToLower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The result has at least one part, and neighbouring or trailing separators give empty parts.
// Callers therefore skip empty words before reading word[0].
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// A word starting with one capital followed by a small letter ("Params").
bool IsCapitalisedWord(const std::string& word) {
  return word.size() >= 2 && Upper(word[0]) && Lower(word[1]);
}

// A word of a class name: leading capitals ("RDNS" in "RDNSequence") with
// the small letters after them are written with one capital.
std::string ClassWord(const std::string& word) {
  if (word.empty()) return word;
  std::size_t caps = 0;
  while (caps < word.size() && Upper(word[caps])) ++caps;
  // With fewer than two leading capitals just the first letter changes: "address" gives "Address"
  // and "Params" stays.
  if (caps < 2) {
    std::string out = word;
    out[0] = ToUpper(out[0]);
    return out;
  }
  std::size_t end = caps;
  while (end < word.size() && Lower(word[end])) ++end;
  std::string out(1, word[0]);
  // For "TBSCertList" caps is 4 and end is 7, so "TBSCert" becomes "Tbscert" and "List" is copied
  // unchanged.
  for (std::size_t i = 1; i < end; ++i) out += ToLower(word[i]);
  out += word.substr(end);
  return out;
}

// Type names that are not written by the rule.
const std::map<std::string, std::string>& ClassStemOverrides() {
  // By the rule "MGFParams" would become "Mgfparams", since the P counts as one of the leading
  // capitals.
  static const std::map<std::string, std::string> kNames = {
      {"MGFParams", "MgfParams"},
      {"PSParams", "PsParams"},
      {"MGFAlgorithmIdentifier", "MgfAlgorithmIdentifier"},
      {"PSAlgorithmIdentifier", "PsAlgorithmIdentifier"},
  };
  return kNames;
}

using FieldKey = std::tuple<std::string, std::string, std::string>;

// Fields whose property is named otherwise, or has no property (empty).
const std::map<FieldKey, std::string>& PropertyOverrides() {
  // An empty value is a real entry meaning "no property", unlike a missing key, which leaves the
  // name to the rule.
  static const std::map<FieldKey, std::string> kNames = {
      {{"PKIX-Cert", "RSASSA-PSS-params", "maskGenFunc"}, "MgfFunc"},
      {{"PKIX-Cert", "RSASSA-PSS-params", "saltLength"}, ""},
      {{"PKIX-Cert", "RSASSA-PSS-params", "trailerField"}, ""},
      {{"PKIX-Cert", "RSAES-OAEP-params", "maskGenFunc"}, "MgfFunc"},
      {{"PKIX-CRL", "CRLExtension", "extnID"}, "ExtnId"},
  };
  return kNames;
}

}  // namespace

std::string ClassName(const std::string& /*module*/, const std::string& type) {
  auto found = ClassStemOverrides().find(type);
  if (found != ClassStemOverrides().end()) return "T" + found->second;
  std::vector<std::string> words = Split(type, '-');
  std::string out = "T";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.empty()) continue;
    // In "E163-4-address" the digit brings the underscore before "4", while "address" gets none
    // because it is not a capitalised word.
    if (i > 0 && (Digit(word[0]) || (IsCapitalisedWord(words[i - 1]) && IsCapitalisedWord(word)))) {
      out += '_';
    }
    out += ClassWord(word);
  }
  return out;
}

std::string TypeStem(const std::string& type) {
  std::string out;
  for (const std::string& word : Split(type, ' ')) {
    if (word.empty()) continue;
    bool all_caps = true;
    for (char c : word) all_caps = all_caps && !Lower(c);
    if (all_caps) {
      out += word[0];
      for (std::size_t i = 1; i < word.size(); ++i) out += ToLower(word[i]);
    } else {
      // A word with small letters follows the class rule, and substr(1) removes the "T" that
      // ClassName puts in front.
      out += ClassName("", word).substr(1);
    }
  }
  return out;
}

std::string PropertyName(const std::string& module, const std::string& type,
                         const std::string& field) {
  auto found = PropertyOverrides().find({module, type, field});
  if (found != PropertyOverrides().end()) return found->second;
  if (field == "type") return "TypeName";
  std::string out;
  bool start = true;
  for (char c : field) {
    if (c == '-') {
      out += '_';
      start = true;
      continue;
    }
    out += start ? ToUpper(c) : c;
    start = false;
  }
  return out;
}

std::string EnumPrefix(const std::string& class_name) {
  if (class_name == "TExtnAttr") return "exae";
  std::string out;
  // Starting at 1 skips the "T": TAlgorithmID yields a, i, d and then "e". The rule would give
  // "eae" for TExtnAttr.
  for (std::size_t i = 1; i < class_name.size(); ++i) {
    if (Upper(class_name[i])) out += ToLower(class_name[i]);
  }
  return out + "e";
}

std::string MemberStem(const std::string& class_name, const std::string& name) {
  static const std::map<std::string, std::string> kNames = {
      {"id-nr", "IdNR"},
      {"id-ecnr", "IdEcNr"},
      {"id-ecnr-with-sha1", "IdEcNrWithSha1"},
      {"id-ripeMD160", "IdRipeMd160"},
  };
  if (class_name == "TAlgorithmID" && name == "id-rw") return "IdRW";
  auto found = kNames.find(name);
  if (found != kNames.end()) return found->second;
  std::string out;
  for (const std::string& word : Split(name, '-')) {
    if (word.empty()) continue;
    // A digit stops a word from counting as all capitals, so "RSA" becomes "Rsa" but "MD5" is
    // kept.
    bool all_capitals = word.size() >= 2;
    for (char c : word) all_capitals = all_capitals && Upper(c);
    if (all_capitals) {
      out += word[0];
      for (std::size_t i = 1; i < word.size(); ++i) out += ToLower(word[i]);
    } else {
      out += ToUpper(word[0]);
      out += word.substr(1);
    }
  }
  return out;
}

}  // namespace wrapgen
