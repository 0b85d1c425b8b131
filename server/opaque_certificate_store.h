// The interim certificate store used until the store engine is in place.
//
// Certificates are opaque DER blobs kept in insertion order and compared
// byte for byte; each must be one well-formed DER element (tag, definite
// length, contents filling the blob exactly). Nothing is verified, so
// every such certificate is accepted, duplicates are not added twice, and
// every certificate counts as no CA. A store file is only checked to be
// one DER element; its certificates cannot be read yet, so loading it
// leaves the store empty.
#pragma once

#include <vector>

#include "server/certificate_store.h"

namespace vellmark {

class OpaqueCertificateStore : public CertificateStore {
 public:
  void LoadFromFile(const std::string& file_name) override;
  int IndexOfCert(std::string_view der) override;
  Added AddCertificate(std::string_view der, bool explicit_trust, bool allow_expired) override;
  void RemoveCertificate(std::string_view der) override;
  int CertCount() override { return static_cast<int>(certs_.size()); }
  std::string Certificate(int index) override;
  int ExtractBasicConstraints(int index) override;

  static CertificateStoreFactory Factory();

 private:
  std::vector<std::string> certs_;
};

// Raises halvex::Exception unless bytes are exactly one DER element.
void CheckDerElement(std::string_view bytes);

}  // namespace vellmark
