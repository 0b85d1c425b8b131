/*
 * Keeps certificates as raw byte strings in one vector, where a certificate's index is its
 * position. Finding, adding and removing first pass the blob to CheckDerElement, which throws
 * before the vector is touched. Adding gets both that check and its duplicate test from
 * IndexOfCert. Removing moves later entries down, so an index obtained earlier may then name
 * another certificate or none.
 */
#include "server/opaque_certificate_store.h"

#include <algorithm>

#include "toolkit/util/exception.h"
#include "toolkit/util/stream.h"

namespace vellmark {

void CheckDerElement(std::string_view bytes) {
  auto fail = [](const char* why) {
    throw halvex::Exception(std::string("Malformed DER: ") + why);
  };
  std::size_t pos = 0;
  if (bytes.size() < 2) fail("too short");
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if ((byte(pos++) & 0x1F) == 0x1F) {  // high tag number form
    // The tag number continues in the next bytes, and a clear top bit marks the last; at most four
    // bytes may precede that one.
    std::size_t start = pos;
    while (pos < bytes.size() && (byte(pos) & 0x80) != 0) ++pos;
    if (pos >= bytes.size() || pos - start > 4) fail("bad tag");
    ++pos;
  }
  if (pos >= bytes.size()) fail("no length");
  std::size_t length = byte(pos++);
  if (length == 0x80) fail("indefinite length");
  // For 30 82 01 0A, count is 2 and the length becomes 0x010A = 266, so the blob must be 270
  // bytes.
  if (length > 0x80) {
    std::size_t count = length & 0x7F;
    // Keeps the reads below inside the blob and the length within 32 bits.
    if (count > 4 || pos + count > bytes.size()) fail("bad length");
    if (byte(pos) == 0) fail("length not minimal");
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | byte(pos++);
    if (length < 0x80) fail("length not minimal");
  }
  if (bytes.size() - pos != length) fail("length does not match the contents");
}

void OpaqueCertificateStore::LoadFromFile(const std::string& file_name) {
  // Runs before the clear, so a file that fails leaves the current certificates in place.
  CheckDerElement(halvex::ReadFileBytes(file_name));
  certs_.clear();
}

int OpaqueCertificateStore::IndexOfCert(std::string_view der) {
  CheckDerElement(der);
  auto it = std::find(certs_.begin(), certs_.end(), der);
  return it == certs_.end() ? -1 : static_cast<int>(it - certs_.begin());
}

CertificateStore::Added OpaqueCertificateStore::AddCertificate(std::string_view der, bool, bool) {
  int index = IndexOfCert(der);
  if (index >= 0) return {index, 0};
  certs_.emplace_back(der);
  return {static_cast<int>(certs_.size()) - 1, 0};
}

void OpaqueCertificateStore::RemoveCertificate(std::string_view der) {
  CheckDerElement(der);
  certs_.erase(std::remove(certs_.begin(), certs_.end(), der), certs_.end());
}

std::string OpaqueCertificateStore::Certificate(int index) {
  HALVEX_ASSERT("StoreModule", index >= 0 && index < CertCount(), "Certificate index out of range");
  return certs_[static_cast<std::size_t>(index)];
}

int OpaqueCertificateStore::ExtractBasicConstraints(int) { return -1; }

CertificateStoreFactory OpaqueCertificateStore::Factory() {
  return [] { return std::make_unique<OpaqueCertificateStore>(); };
}

}  // namespace vellmark
