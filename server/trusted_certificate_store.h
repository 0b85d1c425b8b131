// The certificate store of a store module: the toolkit's trusted store
// (TX509TrustedCertificates) on DER-encoded certificates, set up as the
// server uses it: every key size accepted (LeastKeyBitSize 0), everything
// else at its default.
//
// Certificates arrive as DER from clients: each must decode as exactly one
// element, or the decoder's error is raised and nothing changes. The
// store's verdict comes back as a TCertStatusCode value (0 accepted).
#pragma once

#include "server/certificate_store.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace vellmark {

class TrustedCertificateStore : public CertificateStore {
 public:
  TrustedCertificateStore();

  void LoadFromFile(const std::string& file_name) override;
  int IndexOfCert(std::string_view der) override;
  Added AddCertificate(std::string_view der, bool explicit_trust, bool allow_expired) override;
  void RemoveCertificate(std::string_view der) override;
  int CertCount() override { return store_.CertCount(); }
  std::string Certificate(int index) override;
  int ExtractBasicConstraints(int index) override;

  static CertificateStoreFactory Factory();

 protected:
  halvex::TX509TrustedCertificates& Store() noexcept { return store_; }

 private:
  halvex::TX509TrustedCertificates store_;
};

// The certificate in der, decoded (read only); raises the decoder's error
// unless der is exactly one DER element.
halvex::ASN1Ref DecodeCertificate(std::string_view der);

}  // namespace vellmark
