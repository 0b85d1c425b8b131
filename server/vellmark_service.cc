/*
 * Carries out client calls by finding a store module through the registry and passing the work to
 * it. SetStore logs in and returns the handle that most other calls take; FindCert searches every
 * store, and SignCertReq goes by store name. Failures reach the client as exceptions.
 */
#include "server/vellmark_service.h"

#include "contract/exceptions.h"
#include "platform/call_context.h"
#include "platform/text.h"
#include "server/store_folder.h"
#include "toolkit/util/exception.h"

namespace vellmark {

TStoreModule& TVellmarkSrvc::ByHandle(std::int32_t handle) {
  TStoreModule* m = stores_.StoreByHandle(handle);
  if (m == nullptr) throw EStoreNotFound();
  return *m;
}

std::int32_t TVellmarkSrvc::SetStore(const std::u16string& StoreName,
                                     const std::u16string& StorePath) {
  // Checked before the registry is asked, so a bad folder raises its own error and no module is
  // made for it.
  CheckStoreFolder(StorePath);
  platform::ConnectionState* connection = platform::CurrentConnection();
  // Id 0 stands for no connection; LoggedInThrough and EndLoginOf ignore it.
  const std::uint64_t id = connection ? connection->Id() : 0;
  const TLoginOwner owner = TLoginOwner::Here(connection ? connection->PeerPid() : 0, id);
  auto [m, handle] =
      stores_.LogIn(StoreName, StorePath, [&](TStoreModule& store) { return store.LogIn(owner); });
  // Tested before the handle, because a store that failed to load also comes back with -1 and
  // would otherwise be reported as already logged in.
  if (m == nullptr) throw EStoreNotFound();
  if (handle < 0) {
    throw EAlreadyLoggedIn(
        halvex::FormatMessage("Already logged in to %s", platform::Utf16ToUtf8(StorePath)));
  }
  // A client that goes without logging out ends its login with its
  // connection.
  if (connection != nullptr) {
    TStoreModule* store = m;
    // The callbacks hold a plain pointer, valid until ReleaseStores. The id keeps them from ending
    // a later login made through another connection.
    connection->Attach(store, {[store, id] { return store->LoggedInThrough(id); },
                               [store, id] { store->EndLoginOf(id); }});
  }
  return handle;
}

std::int32_t TVellmarkSrvc::AddCert(std::int32_t Handle, const Binary& Cert) {
  return ByHandle(Handle).AddCert(Cert);
}

void TVellmarkSrvc::RemoveCert(std::int32_t Handle, const Binary& Cert) {
  ByHandle(Handle).RemoveCert(Cert);
}

bool TVellmarkSrvc::FindCert(const Binary& Cert) {
  TStoreModule* m = stores_.StoreContaining(Cert);
  if (m == nullptr) return false;
  // SetQuery looks the index up again, so a certificate removed in the meantime leaves -1, meaning
  // no pending query.
  m->SetQuery(&Cert);
  return true;
}

std::int32_t TVellmarkSrvc::ActivateQuery(std::int32_t Handle) {
  // Read and reset in one step, so a FindCert landing in between is kept
  // for the next call instead of being lost.
  return ByHandle(Handle).TakeQuery();
}

Binary TVellmarkSrvc::ListCACerts() {
  Binary out;
  stores_.ListAllCACerts(out);
  return out;
}

Binary TVellmarkSrvc::SignCertReq(const std::u16string& CACertStoreName, const Binary& CertReq) {
  // The empty folder picks the newest store of this name in any folder, or opens one with bare
  // file names.
  TStoreModule* m = stores_.FindOrCreateStore(CACertStoreName, u"");
  if (m == nullptr) throw EStoreNotFound();
  std::optional<Binary> cert = m->SignCertReq(CertReq);
  if (!cert) {
    throw platform::EROException(
        "Signing request abandoned: the caller left or the server stopped");
  }
  return std::move(*cert);
}

bool TVellmarkSrvc::CheckSignCertReq(std::int32_t Handle, Binary& CertReq) {
  return ByHandle(Handle).CheckSignCertReq(CertReq);
}

void TVellmarkSrvc::SignedCertReq(std::int32_t Handle, const Binary& Cert) {
  ByHandle(Handle).SignedCertReq(Cert);
}

// Only the login ends; the module stays open and its handle still works.
void TVellmarkSrvc::CloseStore(std::int32_t Handle) { ByHandle(Handle).LogOut(); }

}  // namespace vellmark
