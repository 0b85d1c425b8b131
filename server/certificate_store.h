// What a store module needs of its certificate store: the operations of
// the trusted store it owns, on DER-encoded certificates.
//
// The server holds each store's certificates through this interface
// (TrustedCertificateStore: the toolkit's trusted store), so the toolkit
// knows nothing of the service and tests can stand in their own stores.
// Every method may raise; a certificate that is not DER raises the
// decoding error and changes nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vellmark {

class CertificateStore {
 public:
  struct Added {
    int index;   // the certificate's index, or negative when refused
    int status;  // the store's verdict, a TCertStatusCode (0 crcOK: accepted)
  };

  virtual ~CertificateStore() = default;

  // Replaces the contents with a signed store file; raises on a bad file.
  virtual void LoadFromFile(const std::string& file_name) = 0;
  // The certificate's index, or -1.
  virtual int IndexOfCert(std::string_view der) = 0;
  // Verifies and adds.
  virtual Added AddCertificate(std::string_view der, bool explicit_trust, bool allow_expired) = 0;
  // Removes every copy.
  virtual void RemoveCertificate(std::string_view der) = 0;
  virtual int CertCount() = 0;
  // DER encoding of certificate i (0 <= i < CertCount()).
  virtual std::string Certificate(int index) = 0;
  // -1 not a CA, -2 no basic-constraints extension, else the CA path
  // length (INT_MAX when unlimited); raises on a malformed extension.
  virtual int ExtractBasicConstraints(int index) = 0;
};

using CertificateStoreFactory = std::function<std::unique_ptr<CertificateStore>()>;

}  // namespace vellmark
