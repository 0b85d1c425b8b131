#include "server/store_module.h"

#include "common/vellmark_paths.h"
#include "platform/call_context.h"
#include "platform/process.h"
#include "platform/text.h"

namespace vellmark {

TStoreModule::TStoreModule(std::unique_ptr<CertificateStore> certs, ManagerLauncher launcher)
    : Certs(std::move(certs)), launcher_(std::move(launcher)) {}

void TStoreModule::Bind(std::u16string name, std::u16string path, std::int32_t handle) {
  FStoreName = std::move(name);
  FStorePath = std::move(path);
  FHandle = handle;
}

std::string TStoreModule::StoreFileName() const {
  return platform::Utf16ToUtf8(FStorePath) + "User.scl";
}

bool TStoreModule::LockExists() const { return TCvVellmarkPaths::LockExists(FStorePath); }

void TStoreModule::LoadStoreFileIfPresent() {
  std::lock_guard<std::mutex> lock(FLock);
  std::string file = StoreFileName();
  if (platform::FileExists(file)) Certs->LoadFromFile(file);
}

void TStoreModule::AddCert(const Binary& cert) {
  std::lock_guard<std::mutex> lock(FLock);
  Certs->AddCertificate(cert, /*explicit_trust=*/true, /*allow_expired=*/false);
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

std::int32_t TStoreModule::LogIn() {
  std::lock_guard<std::mutex> lock(FLock);
  if (LockExists()) return -1;
  std::string file = StoreFileName();
  if (platform::FileExists(file)) Certs->LoadFromFile(file);
  TCvVellmarkPaths::CreateLock(FStorePath);
  return FHandle;
}

void TStoreModule::LogOut() {
  std::lock_guard<std::mutex> lock(FLock);
  std::string file = StoreFileName();
  if (platform::FileExists(file)) Certs->LoadFromFile(file);
  TCvVellmarkPaths::DeleteLock(FStorePath);
}

void TStoreModule::ActivateFromMenu() {
  std::lock_guard<std::mutex> lock(FLock);
  FQuery.store(0);
  if (!LockExists()) LaunchTimerTimer();
}

std::optional<Binary> TStoreModule::SignCertReq(const Binary& request) {
  // FLock is not held while the request waits.
  return FSignReqs.Wait(
      request,
      [this] {
        if (!LockExists()) LaunchTimerTimer();
      },
      [] { return platform::CallAbandoned(); });
}

bool TStoreModule::CheckSignCertReq(Binary& request) { return FSignReqs.CheckOldest(request); }

void TStoreModule::SignedCertReq(const Binary& cert) { FSignReqs.AnswerOldest(cert); }

void TStoreModule::LaunchTimerTimer() {
  if (launcher_) launcher_(FStorePath);
}

}  // namespace vellmark
