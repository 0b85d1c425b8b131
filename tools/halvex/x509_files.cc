// Certificate and CRL files of the halvex commands.
#include "tools/halvex/x509_files.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/pem.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "tools/halvex/command.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {

void StartX509() {
  InitASN1();
  InstallModuleCompiler();
  InitASN1Modules();
  InstallValueConversions();
}

std::vector<std::string> PemOrDer(const std::string& path,
                                  std::initializer_list<const char*> labels) {
  std::string input = ReadInput(path);
  // Input without PEM armour is returned as one element, unchecked; the labels play no part, and
  // DecodeElement later finds out whether it is DER.
  if (!HasPemArmour(input)) return {std::move(input)};
  std::vector<std::string> out;
  try {
    for (PemBlock& block : PemDecode(input)) {
      for (const char* label : labels) {
        if (block.label == label) {
          out.push_back(std::move(block.bytes));
          // Stops at the first matching label so that a block is added once at most.
          break;
        }
      }
    }
  } catch (const EPemError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  // The first label is the one named in the error, so callers put the usual one first, and the
  // list must not be empty. This throw also guarantees at least one element in the result.
  if (out.empty()) throw std::runtime_error(path + ": no " + *labels.begin() + " block");
  return out;
}

ASN1Ref DecodeElement(const std::string& der, const std::string& path, const char* what) {
  ASN1Ref node = ASN1Ref::Create();
  node->SetReadOnly(true);
  try {
    // The decoder's result must equal the whole input size, so a 500-byte element followed by one
    // stray newline fails as 500 against 501.
    if (ASN1FromString(der, node) != std::int64_t(der.size()))
      throw std::runtime_error(path + ": data after the " + what);
  } catch (const Exception& e) {
    throw std::runtime_error(path + ": not DER: " + e.what());
  }
  return node;
}

std::vector<ASN1Ref> ReadCertificates(const std::string& path) {
  std::vector<ASN1Ref> out;
  for (const std::string& der : PemOrDer(path, {"CERTIFICATE", "X509 CERTIFICATE"})) {
    ASN1Ref cert = DecodeElement(der, path, "certificate");
    std::string serial;
    // Any well-formed DER gets through the decoder, so the shape is tested here: a certificate is
    // a sequence of three items with a readable serial number. The serial itself is discarded.
    if (ExtractSerial(cert.get(), serial) != 0 || cert->ItemCount() != 3)
      throw std::runtime_error(path + ": not a certificate");
    out.push_back(std::move(cert));
  }
  return out;
}

std::vector<ASN1Ref> ReadCRLs(const std::string& path) {
  std::vector<ASN1Ref> out;
  for (const std::string& der : PemOrDer(path, {"X509 CRL"})) {
    ASN1Ref crl = DecodeElement(der, path, "revocation list");
    TASN1Struct* issuer = nullptr;
    TDateTime this_update = 0, next_update = 0;
    // The item count is tested first, so the extractors run only on a three-item node. Issuer and
    // dates are read just to prove they can be, then dropped.
    if (crl->ItemCount() != 3 || ExtractCRLIssuerNode(crl.get(), issuer) != 0 ||
        ExtractCRLUpdates(crl.get(), this_update, next_update) != 0)
      throw std::runtime_error(path + ": not a revocation list");
    out.push_back(std::move(crl));
  }
  return out;
}

// front() is valid because PemOrDer never returns an empty list and the reader keeps or rejects
// each entry. The whole bundle is read, so a bad later block fails this call too.
ASN1Ref ReadCertificate(const std::string& path) { return ReadCertificates(path).front(); }
ASN1Ref ReadCRL(const std::string& path) { return ReadCRLs(path).front(); }

void WriteDerOrPem(const std::string& path, const std::string& der, bool pem, const char* label) {
  const std::string bytes = pem ? PemEncode(der, label) : der;
  // Standard output cannot be replaced by a rename, so it is written directly.
  if (path == "-") {
    TOutputFile out(path);
    out.Write(bytes);
    out.Close();
    return;
  }
  std::random_device random;
  // Appending to the path keeps the temporary file in the target's directory, so the rename
  // normally stays on one file system. The random suffix makes a clash between simultaneous runs
  // unlikely.
  const std::string temporary = path + ".tmp" + std::to_string(random());
  try {
    TOutputFile out(temporary);
    out.Write(bytes);
    out.Close();
    std::filesystem::rename(temporary, path);
  } catch (const std::filesystem::filesystem_error& e) {
    std::filesystem::remove(temporary);
    throw std::runtime_error(path + ": cannot replace: " + e.code().message());
  } catch (...) {
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, so the original exception is the
    // one passed on.
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace halvex::cli
