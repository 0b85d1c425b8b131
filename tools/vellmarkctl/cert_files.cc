/*
 * Reads a file or standard input and cuts it into the DER encodings of certificates or requests,
 * or says in a phrase why it cannot. The bytes are tried as one DER value first, then as PEM, and
 * only without either is it worked out what they hold instead. What is wanted travels along as a
 * noun, PEM labels and a length function, so both kinds share one path. The outcome is either
 * encodings with an empty problem or a problem with no encodings; one bad PEM block rejects the
 * whole file.
 */
#include "tools/vellmarkctl/cert_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"
#include "toolkit/x509/keys/key_file.h"

namespace vellmark::ctl {

namespace {

void StartTypes() {
  // call_once runs the setup a single time even with several threads; if it throws, the next call
  // tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    halvex::InitASN1();
    halvex::InstallModuleCompiler();
    halvex::InitASN1Modules();
  });
}

// Octets of the value of the named type at the front of der; 0, with the
// decoder's reason in why, when it is none.
std::size_t TypedLength(const char* type, std::string_view der, std::string* why = nullptr) {
  StartTypes();
  halvex::ASN1Ref node = halvex::NewTypedNode(type);
  node->SetReadOnly(true);
  try {
    // The result is the length of the value at the front, so octets may follow it and callers
    // compare it with the size. A value of 900 octets in a buffer of 910 gives 900.
    const std::int64_t n = halvex::ASN1FromString(der, node);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  } catch (const std::exception& e) {
    if (why != nullptr) *why = e.what();
    return 0;
  }
}

// ": " and the reason, when the decoder gave one.
std::string Because(std::string why) {
  while (!why.empty() &&
         (why.back() == ' ' || why.back() == ':' || why.back() == '\n' || why.back() == '\r'))
    why.pop_back();
  // Line breaks inside the reason become blanks, so the message stays on one line.
  for (char& c : why)
    if (c == '\r' || c == '\n') c = ' ';
  return why.empty() ? "" : ": " + why;
}

// A null node is simply no match, which RequestLength relies on when the root does not have three
// children.
bool Universal(const halvex::TASN1Struct* n, std::uint32_t tag) {
  return n != nullptr && n->Cls() == halvex::kClsUniversal && n->Tag() == tag;
}

// Octets of the CertificationRequest (RFC 2986) at the front of der:
// SEQUENCE { SEQUENCE { INTEGER, Name, SubjectPublicKeyInfo, [0]
// attributes }, AlgorithmIdentifier, BIT STRING }; 0 when it is none.
std::size_t RequestLength(std::string_view der, std::string* why = nullptr) {
  halvex::ASN1Ref node = halvex::ASN1Ref::Create();
  node->SetReadOnly(true);
  std::int64_t n = 0;
  try {
    n = halvex::ASN1FromString(der, node);
  } catch (const std::exception& e) {
    if (why != nullptr) *why = e.what();
    return 0;
  }
  const halvex::TASN1Struct* root = node.get();
  // Items(0) is read only with three children; otherwise info is null and the && chain below stops
  // before using it.
  const halvex::TASN1Struct* info = root->ItemCount() == 3 ? root->Items(0) : nullptr;
  const bool shaped = Universal(root, halvex::kTagSequence) &&
                      Universal(info, halvex::kTagSequence) && info->ItemCount() == 4 &&
                      Universal(info->Items(0), halvex::kTagInteger) &&
                      info->Items(3)->Cls() == halvex::kClsContext && info->Items(3)->Tag() == 0 &&
                      Universal(root->Items(2), halvex::kTagBitString);
  if (!shaped && why != nullptr) *why = "not shaped as a CertificationRequest";
  return shaped && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Gives the typed check the signature that Wanted::length needs; DerHolds also compares this
// function's address.
std::size_t CertificateLength(std::string_view der, std::string* why) {
  return TypedLength("Certificate", der, why);
}

// What a file must hold.
struct Wanted {
  const char* noun;  // "certificate"
  std::vector<std::string> labels;
  // Returns the octets of the wanted value at the front of the bytes, or 0 for none. The second
  // argument receives the reason and may be null.
  std::size_t (*length)(std::string_view, std::string*);
};

const Wanted kCertificates = {
    "certificate",
    {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"},
    CertificateLength,
};
const Wanted kRequests = {
    "certificate request",
    {"CERTIFICATE REQUEST", "NEW CERTIFICATE REQUEST"},
    RequestLength,
};

bool IsText(std::string_view bytes) {
  // Control characters other than line breaks and tabs mark binary data. Bytes from 0x80 up pass,
  // so UTF-8 text counts as text.
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

// What a PEM label stands for.
std::string LabelHolds(const std::string& label) {
  static const std::map<std::string, const char*> kinds = {
      {"PRIVATE KEY", "a private key"},
      {"RSA PRIVATE KEY", "a private key"},
      {"EC PRIVATE KEY", "a private key"},
      {"DSA PRIVATE KEY", "a private key"},
      {"ENCRYPTED PRIVATE KEY", "a private key"},
      {"PUBLIC KEY", "a public key"},
      {"RSA PUBLIC KEY", "a public key"},
      {"CERTIFICATE", "a certificate"},
      {"X509 CERTIFICATE", "a certificate"},
      {"TRUSTED CERTIFICATE", "a certificate"},
      {"CERTIFICATE REQUEST", "a certificate request"},
      {"NEW CERTIFICATE REQUEST", "a certificate request"},
      {"X509 CRL", "a revocation list"},
      {"PKCS7", "a PKCS #7 message"},
      {"CMS", "a CMS message"},
      {"EC PARAMETERS", "key parameters"},
      {"DSA PARAMETERS", "key parameters"},
      {"DH PARAMETERS", "key parameters"},
  };
  auto it = kinds.find(label);
  return it != kinds.end() ? it->second : "something else";
}

// One whole DER element of any type.
bool IsOneElement(std::string_view der, std::string& why) {
  halvex::ASN1Ref node = halvex::ASN1Ref::Create();
  node->SetReadOnly(true);
  try {
    // Octets after the element make this false without an exception; why then stays empty and
    // Because adds nothing.
    return halvex::ASN1FromString(der, node) == std::int64_t(der.size());
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

// What bytes that are not what was wanted hold.
std::string DerHolds(std::string_view der, const std::string& why, const Wanted& wanted) {
  const std::string not_wanted = std::string(", not a ") + wanted.noun;
  std::string not_der;
  if (!IsOneElement(der, not_der)) return "holds neither PEM nor DER" + Because(not_der);
  // An exception from ReadKeyFile is an answer here, namely that the bytes were not read as a key,
  // so it is dropped and the next kinds are tried.
  try {
    halvex::TKeyFile key = halvex::ReadKeyFile(der);
    return std::string("holds ") + (key.IsPrivate() ? "a private key" : "a public key") + " (DER)" +
           not_wanted;
  } catch (const std::exception&) {
  }
  const struct {
    std::size_t (*length)(std::string_view, std::string*);
    const char* holds;
  } others[] = {
      {CertificateLength, "holds a certificate (DER)"},
      {[](std::string_view d, std::string*) { return TypedLength("CertificateList", d); },
       "holds a revocation list (DER)"},
      {RequestLength, "holds a certificate request (DER)"},
  };
  for (const auto& other : others) {
    // The wanted kind is skipped, since its check has failed already; another kind must fill the
    // bytes exactly.
    if (other.length != wanted.length && other.length(der, nullptr) == der.size())
      return other.holds + not_wanted;
  }
  return std::string("holds DER that is not a ") + wanted.noun + Because(why);
}

std::vector<std::string> FromPem(std::string_view bytes, const Wanted& wanted,
                                 std::string& problem) {
  std::vector<halvex::PemBlock> blocks;
  try {
    blocks = halvex::PemDecode(bytes);
  } catch (const halvex::EPemError& e) {
    problem = "holds damaged PEM" + Because(e.what());
    return {};
  }
  if (blocks.empty()) {
    problem = "holds no complete PEM block";
    return {};
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const halvex::PemBlock& block = blocks[i];
    const std::string where =
        "PEM block \"" + block.label + "\" at line " + std::to_string(block.line);
    // The wording depends on what else the file has. A single private key block gives "not a
    // certificate"; a certificate followed by a key gives "not only certificates". The blocks
    // accepted before are dropped.
    if (std::find(wanted.labels.begin(), wanted.labels.end(), block.label) == wanted.labels.end()) {
      problem = "holds " + LabelHolds(block.label) + " (" + where + "), not " +
                (out.empty() && i + 1 == blocks.size() ? "a " : "only ") + wanted.noun +
                (out.empty() && i + 1 == blocks.size() ? "" : "s");
      return {};
    }
    std::string why;
    const std::size_t n = wanted.length(block.bytes, &why);
    // A trusted certificate carries openssl's trust settings after it.
    const bool whole = n > 0 && (n == block.bytes.size() || block.label == "TRUSTED CERTIFICATE");
    if (!whole) {
      problem = "holds a " + where + " that is not a " + wanted.noun +
                (n == 0 ? Because(why)
                        : ": " + std::to_string(block.bytes.size() - n) + " octets follow it");
      return {};
    }
    // Only the first n octets go on, so the trust settings after a trusted certificate are left
    // out.
    out.push_back(block.bytes.substr(0, n));
  }
  return out;
}

std::vector<std::string> EncodingsIn(std::string_view bytes, const Wanted& wanted,
                                     std::string& problem) {
  // RequestLength decodes without setting up the types itself, so this is done here for both
  // kinds.
  StartTypes();
  problem.clear();
  if (bytes.empty()) {
    problem = "is empty";
    return {};
  }
  // DER first: a certificate may hold a line that looks like armour.
  std::string why;
  const std::size_t n = wanted.length(bytes, &why);
  if (n == bytes.size()) return {std::string(bytes)};
  if (halvex::HasPemArmour(bytes)) return FromPem(bytes, wanted, problem);
  // Reached only without PEM armour. A file of 820 octets that starts with a certificate of 812
  // reports 8 octets after it.
  if (n > 0) {
    problem = "holds " + std::to_string(bytes.size() - n) + " octets after its DER " + wanted.noun +
              " (one per DER file; PEM may hold more)";
  } else if (IsText(bytes)) {
    problem = std::string("holds text without a PEM block, not a ") + wanted.noun;
  } else {
    problem = DerHolds(bytes, why, wanted);
  }
  return {};
}

std::string ReadAll(const std::string& path, std::string& problem) {
  if (path == "-") {
    std::ostringstream out;
    out << std::cin.rdbuf();
    return out.str();
  }
  std::error_code ec;
  // Tested before opening, since on some systems a directory opens like a file and fails only when
  // read. With ec a missing path does not throw here and gets its reason from the open below.
  if (std::filesystem::is_directory(path, ec)) {
    problem = "is a directory";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = std::string("cannot open file: ") + std::strerror(errno);
    return {};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes read so far are still returned; the caller goes by problem.
  if (in.bad()) problem = "read error";
  return bytes;
}

}  // namespace

std::vector<std::string> CertificatesIn(std::string_view bytes, std::string& problem) {
  return EncodingsIn(bytes, kCertificates, problem);
}

std::vector<std::string> RequestsIn(std::string_view bytes, std::string& problem) {
  return EncodingsIn(bytes, kRequests, problem);
}

CertificateFile ReadCertificateFile(const std::string& path) {
  CertificateFile file;
  file.path = path;
  const std::string bytes = ReadAll(path, file.problem);
  // CertificatesIn clears problem at its start, so running it after a failed read would lose the
  // reason.
  if (file.problem.empty()) file.certificates = CertificatesIn(bytes, file.problem);
  return file;
}

}  // namespace vellmark::ctl
