// The server's open stores: store modules in creation order, found by
// handle, by name and folder, or by a certificate they hold.
//
// Handles are issued 0, 1, 2, ... as modules are created (registered
// stores first, in registry order); a store whose file fails to load is
// left out and uses up no handle, and so is one first opened by a login
// that fails. Modules are never removed while the server runs, so a
// module pointer stays valid until ReleaseStores(). Folders match in their
// normal form (store_folder.h), so "/x/" and "/x//" name one store. Every
// module of one store name shares one signing-request queue. The registry
// lock is held for each whole routine; lock order is this lock first,
// then a module's FLock.
#pragma once

#include <functional>
#include <map>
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

  // One module per registered store (TCvVellmarkPaths), in registry order;
  // lock files left by a server that has gone are cleared.
  void LoadStores();
  // A new module, or null when its store file fails to load.
  TStoreModule* CreateStore(const std::u16string& name, const std::u16string& folder);
  // Newest module with that name and folder (any folder when folder is
  // empty), else a new one. Names compare exactly, case included.
  TStoreModule* FindOrCreateStore(const std::u16string& name, const std::u16string& folder);
  // Runs login on the module FindOrCreateStore would give. A new module is
  // logged in before anyone else can see it; when login raises it is
  // dropped and the exception goes on, so a store that cannot be opened
  // leaves nothing behind. module is null when the store file fails to
  // load.
  struct LoginResult {
    TStoreModule* module;
    std::int32_t result;
  };
  LoginResult LogIn(const std::u16string& name, const std::u16string& folder,
                    const std::function<std::int32_t(TStoreModule&)>& login);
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
  TStoreModule* FindLocked(const std::u16string& name, const std::u16string& folder);
  // A module bound to the next handle (not yet issued), or null when its
  // store file fails to load.
  std::unique_ptr<TStoreModule> MakeLocked(const std::u16string& name,
                                           const std::u16string& folder);
  TStoreModule* PublishLocked(std::unique_ptr<TStoreModule> module);
  TStoreModule* CreateLocked(const std::u16string& name, const std::u16string& folder);

  std::mutex lock_;
  std::vector<std::unique_ptr<TStoreModule>> modules_;
  std::map<std::u16string, std::shared_ptr<SignRequestQueue>> queues_;  // by store name
  std::int32_t next_handle_ = 0;
  CertificateStoreFactory factory_;
  ManagerLauncher launcher_;
  Log log_;
};

}  // namespace vellmark
