// TVellmarkSrvc: the service "VellmarkSrvc". It holds no state of its own;
// a fresh object serves each call and forwards to the store registry and
// its store modules. A handle or store name that finds no module raises
// EStoreNotFound "Store not found"; a store folder that is neither empty
// nor absolute, or holds a control character, raises EInvalidStorePath. A
// login made through a connection ends when that connection does.
#pragma once

#include "contract/interfaces.h"
#include "server/store_registry.h"

namespace vellmark {

class TVellmarkSrvc : public IVellmarkSrvc {
 public:
  explicit TVellmarkSrvc(StoreRegistry& stores) : stores_(stores) {}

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
  TStoreModule& ByHandle(std::int32_t handle);

  StoreRegistry& stores_;
};

}  // namespace vellmark
