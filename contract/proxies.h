// Client-side proxies: each operation sends one request over the channel
// and reads one response, raising the server's exception when the
// response carries one (exceptions.h).
#pragma once

#include "contract/interfaces.h"
#include "platform/pipe_channel.h"

namespace vellmark {

class TYarrow_Proxy : public IYarrow {
 public:
  explicit TYarrow_Proxy(platform::PipeChannel& channel) : channel_(channel) {}
  void Accumulate(const Binary& Seed) override;
  void GetSeed(Binary& Seed) override;

 private:
  platform::PipeChannel& channel_;
};

class TVellmarkSrvc_Proxy : public IVellmarkSrvc {
 public:
  explicit TVellmarkSrvc_Proxy(platform::PipeChannel& channel) : channel_(channel) {}
  std::int32_t SetStore(const std::u16string& StoreName, const std::u16string& StorePath) override;
  std::int32_t AddCert(std::int32_t Handle, const Binary& Cert) override;
  void RemoveCert(std::int32_t Handle, const Binary& Cert) override;
  bool FindCert(const Binary& Cert) override;
  std::int32_t ActivateQuery(std::int32_t Handle) override;
  Binary ListCACerts() override;
  Binary SignCertReq(const std::u16string& CACertStoreName, const Binary& CertReq) override;
  bool CheckSignCertReq(std::int32_t Handle, Binary& CertReq) override;
  void SignedCertReq(std::int32_t Handle, const Binary& Cert) override;
  void CloseStore(std::int32_t Handle) override;

 private:
  platform::PipeChannel& channel_;
};

}  // namespace vellmark
