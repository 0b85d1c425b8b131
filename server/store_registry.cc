#include "server/store_registry.h"

#include <algorithm>

#include "common/vellmark_paths.h"
#include "platform/text.h"

namespace vellmark {

StoreRegistry::StoreRegistry(CertificateStoreFactory factory, ManagerLauncher launcher, Log log)
    : factory_(std::move(factory)), launcher_(std::move(launcher)), log_(std::move(log)) {}

void StoreRegistry::LoadStores() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::u16string> folders;
  TCvVellmarkPaths::GetStorePaths(folders);
  for (const std::u16string& folder : folders) {
    CreateLocked(TCvVellmarkPaths::ReadStoreName(folder), folder);
  }
}

TStoreModule* StoreRegistry::CreateLocked(const std::u16string& name,
                                          const std::u16string& folder) {
  try {
    auto module = std::make_unique<TStoreModule>(factory_(), launcher_);
    module->Bind(name, folder, next_handle_);
    module->LoadStoreFileIfPresent();
    ++next_handle_;
    modules_.push_back(std::move(module));
    return modules_.back().get();
  } catch (const std::exception& e) {
    if (log_) {
      log_("store \"" + platform::Utf16ToUtf8(name) + "\" in \"" + platform::Utf16ToUtf8(folder) +
           "\" not opened: " + e.what());
    }
    return nullptr;
  }
}

TStoreModule* StoreRegistry::CreateStore(const std::u16string& name, const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(lock_);
  return CreateLocked(name, folder);
}

TStoreModule* StoreRegistry::FindOrCreateStore(const std::u16string& name,
                                               const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    TStoreModule& m = **it;
    if (m.StoreName() == name && (folder.empty() || m.StorePath() == folder)) return &m;
  }
  return CreateLocked(name, folder);
}

TStoreModule* StoreRegistry::StoreByHandle(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(lock_);
  if (handle >= 0 && static_cast<std::size_t>(handle) < modules_.size() &&
      modules_[static_cast<std::size_t>(handle)]->Handle() == handle) {
    return modules_[static_cast<std::size_t>(handle)].get();
  }
  auto it = std::lower_bound(
      modules_.begin(), modules_.end(), handle,
      [](const std::unique_ptr<TStoreModule>& m, std::int32_t h) { return m->Handle() < h; });
  return it != modules_.end() && (*it)->Handle() == handle ? it->get() : nullptr;
}

TStoreModule* StoreRegistry::StoreContaining(const Binary& cert) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    if ((*it)->HasCert(cert)) return it->get();
  }
  return nullptr;
}

void StoreRegistry::ListAllCACerts(std::string& out) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& m : modules_) m->AppendCACerts(out);
}

void StoreRegistry::ForEach(const std::function<void(TStoreModule&)>& visit) {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& m : modules_) visit(*m);
}

void StoreRegistry::ReleaseStores() {
  std::lock_guard<std::mutex> lock(lock_);
  modules_.clear();
}

std::size_t StoreRegistry::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return modules_.size();
}

}  // namespace vellmark
