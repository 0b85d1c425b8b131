#include "server/store_module.h"

#include <exception>

#include "common/vellmark_paths.h"
#include "platform/call_context.h"
#include "platform/process.h"
#include "platform/text.h"
#include "server/store_folder.h"

namespace vellmark {

TStoreModule::TStoreModule(std::unique_ptr<CertificateStore> certs, ManagerLauncher launcher,
                           std::shared_ptr<SignRequestQueue> requests, Log log)
    : Certs(std::move(certs)),
      FSignReqs(std::move(requests)),
      launcher_(std::move(launcher)),
      log_(std::move(log)) {}

void TStoreModule::Bind(std::u16string name, std::u16string path, std::int32_t handle) {
  FStoreName = std::move(name);
  FStorePath = std::move(path);
  FFolderKey = vellmark::FolderKey(FStorePath);
  FHandle = handle;
}

std::string TStoreModule::StoreFileName() const {
  return platform::Utf16ToUtf8(FStorePath) + "User.scl";
}

bool TStoreModule::LockExists() const { return TCvVellmarkPaths::LockExists(FStorePath); }

void TStoreModule::ReloadStoreFile() {
  std::string file = StoreFileName();
  if (platform::FileExists(file)) Certs->LoadFromFile(file);
}

void TStoreModule::LoadStoreFileIfPresent() {
  std::lock_guard<std::mutex> lock(FLock);
  ReloadStoreFile();
}

std::int32_t TStoreModule::AddCert(const Binary& cert) {
  std::lock_guard<std::mutex> lock(FLock);
  return Certs->AddCertificate(cert, /*explicit_trust=*/true, /*allow_expired=*/false).status;
}

void TStoreModule::RemoveCert(const Binary& cert) {
  std::lock_guard<std::mutex> lock(FLock);
  Certs->RemoveCertificate(cert);
}

bool TStoreModule::HasCert(const Binary& cert) {
  std::lock_guard<std::mutex> lock(FLock);
  return Certs->IndexOfCert(cert) >= 0;
}

void TStoreModule::SetQuery(const Binary* cert) {
  std::lock_guard<std::mutex> lock(FLock);
  if (cert == nullptr) {
    FQuery.store(-1);
    return;
  }
  std::int32_t index = Certs->IndexOfCert(*cert);
  FQuery.store(index);
  if (index > 0 && !LockExists()) LaunchTimerTimer();
}

std::int32_t TStoreModule::TakeQuery() { return FQuery.exchange(-1); }

void TStoreModule::AppendCACerts(std::string& out) {
  std::lock_guard<std::mutex> lock(FLock);
  for (int i = 0; i < Certs->CertCount(); ++i) {
    if (Certs->ExtractBasicConstraints(i) >= 0) out += Certs->Certificate(i);
  }
}

bool TStoreModule::ClearStaleLockLocked() {
  auto stale = LoginLock::Owner(FStorePath);
  if (!LoginLock::ClearStale(FStorePath)) return false;
  if (log_) {
    log_("removed the lock file " + TCvVellmarkPaths::LockFileName(FStorePath) +
         " left by server process " + std::to_string(stale ? stale->server.pid : 0) +
         ", which has gone");
  }
  return true;
}

void TStoreModule::ClearStaleLock() {
  std::lock_guard<std::mutex> lock(FLock);
  ClearStaleLockLocked();
}

std::int32_t TStoreModule::LogIn(const TLoginOwner& owner) {
  std::lock_guard<std::mutex> lock(FLock);
  if (LockExists() && !ClearStaleLockLocked()) return -1;
  // Created in one step: another login to this folder, under another name
  // or spelling, cannot slip in between a test and the creation.
  if (!LoginLock::Create(FStorePath, owner)) return -1;
  try {
    ReloadStoreFile();
  } catch (...) {
    LoginLock::DeleteIfOwned(FStorePath, owner);
    throw;
  }
  FLogin = owner;
  FLoginConnection.store(owner.connection);
  return FHandle;
}

void TStoreModule::LogOut() {
  std::lock_guard<std::mutex> lock(FLock);
  // The login ends whatever the reload does: a store file that fails its
  // check raises to the caller, but must not leave the lock behind (every
  // later login would be refused), and the store keeps serving what it
  // held.
  std::exception_ptr failed;
  try {
    ReloadStoreFile();
  } catch (...) {
    failed = std::current_exception();
  }
  TCvVellmarkPaths::DeleteLock(FStorePath);
  FLogin.reset();
  FLoginConnection.store(0);
  if (failed) std::rethrow_exception(failed);
}

void TStoreModule::EndLoginOf(std::uint64_t connection) {
  std::lock_guard<std::mutex> lock(FLock);
  if (connection == 0 || FLoginConnection.load() != connection || !FLogin) return;
  try {
    ReloadStoreFile();
  } catch (const std::exception& e) {
    if (log_) log_("store file " + StoreFileName() + " not reloaded: " + e.what());
  }
  // Only the lock this login made: one made since by someone else stays.
  LoginLock::DeleteIfOwned(FStorePath, *FLogin);
  FLogin.reset();
  FLoginConnection.store(0);
}

bool TStoreModule::LoggedInThrough(std::uint64_t connection) const {
  return connection != 0 && FLoginConnection.load() == connection;
}

void TStoreModule::ActivateFromMenu() {
  std::lock_guard<std::mutex> lock(FLock);
  FQuery.store(0);
  if (!LockExists()) LaunchTimerTimer();
}

std::optional<Binary> TStoreModule::SignCertReq(const Binary& request) {
  // FLock is not held while the request waits, nor a connection slot.
  platform::ParkedCall parked;
  return FSignReqs->Wait(
      request,
      [this] {
        if (!LockExists()) LaunchTimerTimer();
      },
      [] { return platform::CallAbandoned(); });
}

bool TStoreModule::CheckSignCertReq(Binary& request) { return FSignReqs->CheckOldest(request); }

void TStoreModule::SignedCertReq(const Binary& cert) { FSignReqs->AnswerOldest(cert); }

void TStoreModule::LaunchTimerTimer() {
  std::lock_guard<std::mutex> lock(FLaunchLock);
  // One manager per store at a time: repeated queries while it runs do
  // not start more.
  if (FManager && platform::IsRunning(*FManager)) return;
  if (launcher_) FManager = launcher_(FStorePath);
}

}  // namespace vellmark
