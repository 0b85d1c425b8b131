/*
 * Opens store modules and finds them again by handle, by name and folder, or by certificate.
 * Opening takes two steps: MakeLocked builds and loads a module without recording it, then
 * PublishLocked appends it and advances next_handle_, so a failed load leaves modules_ and queues_
 * as they were. Routines ending in Locked expect lock_ to be held. The mutex is not recursive, so
 * a callback run under it must not call back into the registry.
 */
#include "server/store_registry.h"

#include <algorithm>

#include "common/vellmark_paths.h"
#include "platform/text.h"
#include "server/store_folder.h"

namespace vellmark {

StoreRegistry::StoreRegistry(CertificateStoreFactory factory, ManagerLauncher launcher, Log log)
    : factory_(std::move(factory)), launcher_(std::move(launcher)), log_(std::move(log)) {}

void StoreRegistry::LoadStores() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::u16string> folders;
  TCvVellmarkPaths::GetStorePaths(folders);
  for (const std::u16string& folder : folders) {
    // A store that fails to load gives null and is passed over, so the remaining folders still
    // open.
    if (TStoreModule* m = CreateLocked(TCvVellmarkPaths::ReadStoreName(folder), folder)) {
      m->ClearStaleLock();
    }
  }
}

std::unique_ptr<TStoreModule> StoreRegistry::MakeLocked(const std::u16string& name,
                                                        const std::u16string& folder) {
  try {
    CheckStoreFolder(folder);
    auto known = queues_.find(name);
    // A new queue is not entered in queues_ yet; PublishLocked does that once the module has
    // loaded.
    auto queue = known != queues_.end() ? known->second : std::make_shared<SignRequestQueue>();
    auto module = std::make_unique<TStoreModule>(factory_(), launcher_, queue, log_);
    module->Bind(name, folder, next_handle_);
    module->LoadStoreFileIfPresent();
    return module;
  } catch (const std::exception& e) {
    if (log_) {
      log_("store \"" + platform::Utf16ToUtf8(name) + "\" in \"" + platform::Utf16ToUtf8(folder) +
           "\" not opened: " + e.what());
    }
    return nullptr;
  }
}

TStoreModule* StoreRegistry::PublishLocked(std::unique_ptr<TStoreModule> module) {
  ++next_handle_;
  // The name and queue are read before the module is moved away below. An existing entry for the
  // name is kept.
  queues_.try_emplace(module->StoreName(), module->SignRequests());
  modules_.push_back(std::move(module));
  return modules_.back().get();
}

TStoreModule* StoreRegistry::CreateLocked(const std::u16string& name,
                                          const std::u16string& folder) {
  auto module = MakeLocked(name, folder);
  return module ? PublishLocked(std::move(module)) : nullptr;
}

TStoreModule* StoreRegistry::CreateStore(const std::u16string& name, const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(lock_);
  return CreateLocked(name, folder);
}

TStoreModule* StoreRegistry::FindLocked(const std::u16string& name, const std::u16string& folder) {
  const std::u16string key = FolderKey(folder);
  // Searching from the back makes the newest match win. Comparing keys lets "/a/./b/" find a store
  // opened as "/a/b/".
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    TStoreModule& m = **it;
    if (m.StoreName() == name && (folder.empty() || m.FolderKey() == key)) return &m;
  }
  return nullptr;
}

TStoreModule* StoreRegistry::FindOrCreateStore(const std::u16string& name,
                                               const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(lock_);
  if (TStoreModule* m = FindLocked(name, folder)) return m;
  return CreateLocked(name, folder);
}

StoreRegistry::LoginResult StoreRegistry::LogIn(
    const std::u16string& name, const std::u16string& folder,
    const std::function<std::int32_t(TStoreModule&)>& login) {
  TStoreModule* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(lock_);
    found = FindLocked(name, folder);
    if (found == nullptr) {
      auto module = MakeLocked(name, folder);
      if (!module) return {nullptr, -1};
      std::int32_t result = login(*module);  // raises: the module goes, the handle stays unused
      // A result of -1 still publishes the module; only an exception drops it.
      return {PublishLocked(std::move(module)), result};
    }
  }
  // lock_ is released by now, so other lookups can go on while this login reloads its store file.
  return {found, login(*found)};
}

TStoreModule* StoreRegistry::StoreByHandle(std::int32_t handle) {
  std::lock_guard<std::mutex> lock(lock_);
  // Direct indexing works while handles equal positions. After ReleaseStores has dropped handles 0
  // to 2, the next store gets handle 3 at position 0, and the binary search below finds it. That
  // search needs rising handles, which appending keeps.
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
  // next_handle_ is not reset, so a handle issued earlier cannot come to mean a newer store.
  modules_.clear();
  queues_.clear();
}

std::size_t StoreRegistry::Count() {
  std::lock_guard<std::mutex> lock(lock_);
  return modules_.size();
}

}  // namespace vellmark
