// The server's open stores: store modules in creation order, found by
// handle, by name and folder, or by a certificate they hold.
//
// Handles are issued 0, 1, 2, ... as modules are created (registered
// stores first, in registry order); a store whose file fails to load is
// left out and uses up no handle. Modules are never removed while the
// server runs, so a module pointer stays valid until ReleaseStores().
// The registry lock is held for each whole routine; lock order is this
// lock first, then a module's FLock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store_module.h"

namespace vellmark {

class StoreRegistry {
 public:
  using Log = std::function<void(const std::string& line)>;

  StoreRegistry(CertificateStoreFactory factory, ManagerLauncher launcher, Log log = {});
  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  // One module per registered store (TCvVellmarkPaths), in registry order.
  void LoadStores();
  // A new module, or null when its store file fails to load.
  TStoreModule* CreateStore(const std::u16string& name, const std::u16string& folder);
  // Newest module with that name and folder (any folder when folder is
  // empty), else a new one. Names compare exactly, case included.
  TStoreModule* FindOrCreateStore(const std::u16string& name, const std::u16string& folder);
  TStoreModule* StoreByHandle(std::int32_t handle);
  // Newest module holding the certificate, or null.
  TStoreModule* StoreContaining(const Binary& cert);
  // CA certificates of every module, oldest module first.
  void ListAllCACerts(std::string& out);
  // Visits the modules in creation order (for the tray menu).
  void ForEach(const std::function<void(TStoreModule&)>& visit);
  // Drops every module; no lock file is deleted and no request answered.
  void ReleaseStores();
  std::size_t Count();

 private:
  TStoreModule* CreateLocked(const std::u16string& name, const std::u16string& folder);

  std::mutex lock_;
  std::vector<std::unique_ptr<TStoreModule>> modules_;
  std::int32_t next_handle_ = 0;
  CertificateStoreFactory factory_;
  ManagerLauncher launcher_;
  Log log_;
};

}  // namespace vellmark
