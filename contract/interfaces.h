// The two service interfaces of the contract, in slot order. The server's
// service classes implement them; the client's proxies implement them over
// a pipe channel.
//
// Binary values are byte strings: an in-value belongs to the caller for
// the length of the call, a result or out-value to the receiver.
// Widestrings are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellmark {

using Binary = std::string;

// The contract's declared array type (UID {BE9C6452-4E94-4674-87F2-1200CB4D66C3});
// no operation uses it.
using TStringArray = std::vector<std::u16string>;

// Service "Yarrow", interface {248C70A3-CE28-4D23-9953-16AD64EBC766}.
class IYarrow {
 public:
  virtual ~IYarrow() = default;
  virtual void Accumulate(const Binary& Seed) = 0;
  virtual void GetSeed(Binary& Seed) = 0;
};

// Service "VellmarkSrvc", interface {63B7BC0A-462A-45B5-8E18-83D21A5027E5}.
class IVellmarkSrvc {
 public:
  virtual ~IVellmarkSrvc() = default;
  virtual std::int32_t SetStore(const std::u16string& StoreName,
                                const std::u16string& StorePath) = 0;
  // The store's verdict on the certificate (its TCertStatusCode, 0
  // accepted), sent back as the out-value "Status"; -1 from a server that
  // does not send it.
  virtual std::int32_t AddCert(std::int32_t Handle, const Binary& Cert) = 0;
  virtual void RemoveCert(std::int32_t Handle, const Binary& Cert) = 0;
  virtual bool FindCert(const Binary& Cert) = 0;
  virtual std::int32_t ActivateQuery(std::int32_t Handle) = 0;
  virtual Binary ListCACerts() = 0;
  virtual Binary SignCertReq(const std::u16string& CACertStoreName, const Binary& CertReq) = 0;
  // CertReq is left empty when the result is false.
  virtual bool CheckSignCertReq(std::int32_t Handle, Binary& CertReq) = 0;
  virtual void SignedCertReq(std::int32_t Handle, const Binary& Cert) = 0;
  virtual void CloseStore(std::int32_t Handle) = 0;
};

}  // namespace vellmark
