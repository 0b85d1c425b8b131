// One open certificate store: its certificates, its folder and name, the
// handle clients use, the pending query and the signing-request queue.
//
// Each certificate operation runs under FLock. A client counts as logged
// in while the lock file FStorePath + "VellmarkLock" exists; the store
// file is FStorePath + "User.scl". Folders are prefixes used exactly as
// given, so a usable folder ends with '/'.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "contract/interfaces.h"
#include "server/certificate_store.h"
#include "server/sign_request_queue.h"

namespace vellmark {

// Starts the manager program for a store folder.
using ManagerLauncher = std::function<void(const std::u16string& store_folder)>;

class TStoreModule {
 public:
  TStoreModule(std::unique_ptr<CertificateStore> certs, ManagerLauncher launcher);
  TStoreModule(const TStoreModule&) = delete;
  TStoreModule& operator=(const TStoreModule&) = delete;

  // Set once by the registry when the module is created.
  void Bind(std::u16string name, std::u16string path, std::int32_t handle);
  // Loads the store file when it exists; raises when it fails to load.
  void LoadStoreFileIfPresent();

  const std::u16string& StoreName() const { return FStoreName; }
  const std::u16string& StorePath() const { return FStorePath; }
  std::int32_t Handle() const { return FHandle; }
  std::string StoreFileName() const;

  void AddCert(const Binary& cert);
  void RemoveCert(const Binary& cert);
  bool HasCert(const Binary& cert);
  // With no certificate the pending query is cleared; otherwise it becomes
  // the certificate's index, and the manager program is started when that
  // index is above 0 and nobody is logged in.
  void SetQuery(const Binary* cert);
  // The pending query, reset to -1 in the same atomic step.
  std::int32_t TakeQuery();
  void AppendCACerts(std::string& out);
  // -1 when already logged in, else the handle (after reloading the store
  // file and creating the lock file).
  std::int32_t LogIn();
  void LogOut();
  void ActivateFromMenu();

  // Queues the request and waits for its answer (none when the caller
  // went away or the server is stopping).
  std::optional<Binary> SignCertReq(const Binary& request);
  bool CheckSignCertReq(Binary& request);
  void SignedCertReq(const Binary& cert);

  // Starts the manager program for this store.
  void LaunchTimerTimer();

 private:
  bool LockExists() const;

  std::unique_ptr<CertificateStore> Certs;
  std::mutex FLock;
  std::u16string FStorePath;
  std::u16string FStoreName;
  std::int32_t FHandle = -1;
  std::atomic<std::int32_t> FQuery{-1};
  SignRequestQueue FSignReqs;
  ManagerLauncher launcher_;
};

}  // namespace vellmark
