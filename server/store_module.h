// One open certificate store: its certificates, its folder and name, the
// handle clients use, the pending query and the signing-request queue.
//
// Each certificate operation runs under FLock. A client counts as logged
// in while the lock file FStorePath + "VellmarkLock" exists; the store
// file is FStorePath + "User.scl". Folders are prefixes used exactly as
// given, so a usable folder ends with '/'.
//
// A login made through a connection is remembered, so that it ends with
// that connection (EndLoginOf) if the client never logs out. The lock file
// is created in one atomic step and records who holds the login; one left
// by a server process that has gone is cleared before a login. The
// signing-request queue is shared by every module of the same store name
// (requests are addressed by name). The manager program is started at
// most once at a time per store.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "common/login_lock.h"
#include "contract/interfaces.h"
#include "platform/process.h"
#include "server/certificate_store.h"
#include "server/sign_request_queue.h"

namespace vellmark {

// Starts the manager program for a store folder and gives the program
// started, if any. A callable that reports nothing (returns void) counts
// as starting nothing that could still run.
class ManagerLauncher {
 public:
  using Started = std::optional<platform::ProcessIdentity>;

  ManagerLauncher() = default;
  template <class F>
  requires std::invocable<F&, const std::u16string&> ManagerLauncher(
      F start) {  // NOLINT: converts like the std::function it wraps
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const std::u16string&>>) {
      start_ = [start = std::move(start)](const std::u16string& folder) mutable -> Started {
        start(folder);
        return std::nullopt;
      };
    } else {
      start_ = std::move(start);
    }
  }
  Started operator()(const std::u16string& store_folder) const { return start_(store_folder); }
  explicit operator bool() const { return static_cast<bool>(start_); }

 private:
  std::function<Started(const std::u16string&)> start_;
};

class TStoreModule {
 public:
  using Log = std::function<void(const std::string& line)>;

  TStoreModule(std::unique_ptr<CertificateStore> certs, ManagerLauncher launcher,
               std::shared_ptr<SignRequestQueue> requests = std::make_shared<SignRequestQueue>(),
               Log log = {});
  TStoreModule(const TStoreModule&) = delete;
  TStoreModule& operator=(const TStoreModule&) = delete;

  // Set once by the registry when the module is created.
  void Bind(std::u16string name, std::u16string path, std::int32_t handle);
  // Loads the store file when it exists; raises when it fails to load.
  void LoadStoreFileIfPresent();

  const std::u16string& StoreName() const { return FStoreName; }
  const std::u16string& StorePath() const { return FStorePath; }
  // The folder in the form two spellings of it share (store_folder.h).
  const std::u16string& FolderKey() const { return FFolderKey; }
  std::int32_t Handle() const { return FHandle; }
  std::string StoreFileName() const;
  // The signing-request queue of this store name.
  const std::shared_ptr<SignRequestQueue>& SignRequests() const { return FSignReqs; }

  // Adds with explicit trust, expired certificates refused: the store's
  // verdict (TCertStatusCode, 0 accepted; a refused certificate is not
  // added).
  std::int32_t AddCert(const Binary& cert);
  void RemoveCert(const Binary& cert);
  bool HasCert(const Binary& cert);
  // With no certificate the pending query is cleared; otherwise it becomes
  // the certificate's index, and the manager program is started when that
  // index is above 0 and nobody is logged in.
  void SetQuery(const Binary* cert);
  // The pending query, reset to -1 in the same atomic step.
  std::int32_t TakeQuery();
  void AppendCACerts(std::string& out);
  // -1 when already logged in, else the handle (after creating the lock
  // file for owner and reloading the store file; when the reload raises,
  // the lock file goes again).
  std::int32_t LogIn(const TLoginOwner& owner = TLoginOwner::Here(0, 0));
  void LogOut();
  // The connection the store was logged in through has ended: its login
  // ends as LogOut ends one (a failed reload is logged), unless the store
  // was logged out or logged in anew since.
  void EndLoginOf(std::uint64_t connection);
  bool LoggedInThrough(std::uint64_t connection) const;
  // Clears a lock file left by a server process that has gone.
  void ClearStaleLock();
  void ActivateFromMenu();

  // Queues the request and waits for its answer (none when the caller
  // went away or the server is stopping). While it waits the call needs
  // no connection slot.
  std::optional<Binary> SignCertReq(const Binary& request);
  bool CheckSignCertReq(Binary& request);
  void SignedCertReq(const Binary& cert);

  // Starts the manager program for this store, unless the one it started
  // last is still running.
  void LaunchTimerTimer();

 private:
  bool LockExists() const;
  bool ClearStaleLockLocked();  // with FLock held; true when a lock went
  void ReloadStoreFile();       // with FLock held

  std::unique_ptr<CertificateStore> Certs;
  std::mutex FLock;
  std::u16string FStorePath;
  std::u16string FStoreName;
  std::u16string FFolderKey;
  std::int32_t FHandle = -1;
  std::atomic<std::int32_t> FQuery{-1};
  std::shared_ptr<SignRequestQueue> FSignReqs;
  ManagerLauncher launcher_;
  Log log_;
  std::optional<TLoginOwner> FLogin;               // our login, under FLock
  std::atomic<std::uint64_t> FLoginConnection{0};  // its connection, 0 for none
  std::mutex FLaunchLock;                          // guards FManager; taken after FLock
  std::optional<platform::ProcessIdentity> FManager;
};

}  // namespace vellmark
