// The 14 exports of libVellmarkCli.so. Each one turns every failure into
// its own failure value: no exception leaves the library. Each holds the
// client object's call lock for its whole call, so threads sharing an
// object take turns instead of mixing their frames on one connection.
#include <cstring>
#include <memory>

#include "client/VellmarkCli.h"
#include "client/client_module.h"
#include "contract/contract_names.h"
#include "toolkit/util/wipe.h"

namespace {

using vellmark::Binary;
using vellmark::TClientModule;

// The cast is unchecked, so the handle must be one that CreateClient returned and FreeClient has
// not yet taken. Null stays null.
TClientModule* Module(VellmarkClient client) { return static_cast<TClientModule*>(client); }

using CallLock = std::lock_guard<std::mutex>;

// The caller's bytes, or false when the pointer and length do not make a
// valid range.
bool Bytes(const void* data, std::int32_t length, Binary& out) {
  // Null with length 0 is a valid empty value; null with length 5, or a length of -1, is refused.
  // The sign test must come before the cast below, which would turn -1 into a huge size.
  if (length < 0 || (data == nullptr && length > 0)) return false;
  out.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
  return true;
}

}  // namespace

extern "C" {

// Returns null when Connect finds no server program or something raises. A handle does not prove a
// connection: Connect also succeeds when the server is busy, or was started and never answered.
// The caller owns the object until FreeClient.
__attribute__((visibility("default"))) VellmarkClient CreateClient(void) {
  try {
    auto module = std::make_unique<TClientModule>(vellmark::contract::PipePath());
    if (!module->Connect()) return nullptr;
    return module.release();
  } catch (...) {
    return nullptr;
  }
}

// Takes no call lock, because the mutex is destroyed with the object: no other call on Client may
// be running or follow. Pointers handed out by ListCACerts and CheckSignCertReq end here too.
__attribute__((visibility("default"))) void FreeClient(VellmarkClient Client) {
  // Closing cannot raise; the object and its buffers go in any case.
  std::unique_ptr<TClientModule> module(Module(Client));
  if (module) module->ROChannel.Close();
}

__attribute__((visibility("default"))) unsigned char LogIn(VellmarkClient Client,
                                                           const char16_t* StoreName,
                                                           const char16_t* StorePath) {
  // A missing text is a failure, not an empty name or folder.
  if (Client == nullptr || StoreName == nullptr || StorePath == nullptr) return 0;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    // The handle is assigned after Service returns, so a reconnect inside it, which may set
    // FStoreHandle to -1, cannot undo the fresh login.
    m.FStoreHandle = m.Service([&](auto& s) { return s.SetStore(StoreName, StorePath); });
    return 1;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) void LogOut(VellmarkClient Client) {
  if (Client == nullptr) return;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    // FStoreHandle is read inside the lambda, not copied beforehand. If the first try is not
    // delivered and the new connection reaches another server process, the second try sends -1
    // instead of the old process's handle.
    m.Service([&](auto& s) { s.CloseStore(m.FStoreHandle); });
  } catch (...) {
  }
}

__attribute__((visibility("default"))) void AddCert(VellmarkClient Client, const void* Cert,
                                                    std::int32_t CertLength) {
  Binary bytes;
  // The caller's bytes are copied before the lock is taken, so a bad range returns without waiting
  // for other threads.
  if (Client == nullptr || !Bytes(Cert, CertLength, bytes)) return;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    m.Service([&](auto& s) { s.AddCert(m.FStoreHandle, bytes); });
  } catch (...) {
  }
}

__attribute__((visibility("default"))) void RemoveCert(VellmarkClient Client, const void* Cert,
                                                       std::int32_t CertLength) {
  Binary bytes;
  if (Client == nullptr || !Bytes(Cert, CertLength, bytes)) return;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    m.Service([&](auto& s) { s.RemoveCert(m.FStoreHandle, bytes); });
  } catch (...) {
  }
}

// Sends no store handle, unlike AddCert and RemoveCert. A 0 means either not found or a failed
// call.
__attribute__((visibility("default"))) unsigned char FindCert(VellmarkClient Client,
                                                              const void* Cert,
                                                              std::int32_t CertLength) {
  Binary bytes;
  if (Client == nullptr || !Bytes(Cert, CertLength, bytes)) return 0;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    return m.Service([&](auto& s) { return s.FindCert(bytes); }) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) std::int32_t ActivateQuery(VellmarkClient Client) {
  if (Client == nullptr) return -1;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    return m.Service([&](auto& s) { return s.ActivateQuery(m.FStoreHandle); });
  } catch (...) {
    return -1;
  }
}

__attribute__((visibility("default"))) void ListCACerts(VellmarkClient Client, const void** Data,
                                                        std::int32_t* Length) {
  if (Data == nullptr || Length == nullptr) return;
  *Data = nullptr;
  *Length = 0;
  if (Client == nullptr) return;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    // Fetched once per object: later calls return the same buffer, valid until FreeClient, and do
    // not see later changes on the server. If the fetch raises, FCACertList stays unset and the
    // next call tries again.
    if (!m.FCACertList) m.FCACertList = m.Service([](auto& s) { return s.ListCACerts(); });
    if (m.FCACertList->size() > 0x7FFFFFFF) return;
    *Data = m.FCACertList->data();
    *Length = static_cast<std::int32_t>(m.FCACertList->size());
  } catch (...) {
    *Data = nullptr;
    *Length = 0;
  }
}

__attribute__((visibility("default"))) void SignCertReq(VellmarkClient Client,
                                                        const char16_t* CACertStoreName,
                                                        const void* CertReq,
                                                        std::int32_t CertReqLength, void* Buffer,
                                                        std::int32_t* Length) {
  if (Length == nullptr) return;
  Binary request;
  if (Client == nullptr || CACertStoreName == nullptr || !Bytes(CertReq, CertReqLength, request)) {
    *Length = 0;
    return;
  }
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    Binary cert = m.Service([&](auto& s) { return s.SignCertReq(CACertStoreName, request); });
    // *Length is the buffer's capacity on entry and the certificate's size on return: for a
    // 900-byte certificate, 1000 becomes 900 and 800 becomes 0. Comparing in 64 bits keeps a
    // negative capacity negative instead of a huge unsigned number. A null Buffer passes only for
    // an empty certificate.
    if (static_cast<std::int64_t>(*Length) >= static_cast<std::int64_t>(cert.size()) &&
        (Buffer != nullptr || cert.empty())) {
      if (!cert.empty()) std::memcpy(Buffer, cert.data(), cert.size());
      *Length = static_cast<std::int32_t>(cert.size());
    } else {
      *Length = 0;  // too small: the caller must be able to tell this from success
    }
  } catch (...) {
    *Length = 0;
  }
}

__attribute__((visibility("default"))) unsigned char CheckSignCertReq(VellmarkClient Client,
                                                                      const void** Data,
                                                                      std::int32_t* Length) {
  if (Client == nullptr || Data == nullptr || Length == nullptr) return 0;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    Binary request;
    bool found = m.Service([&](auto& s) { return s.CheckSignCertReq(m.FStoreHandle, request); });
    // The old request is wiped only once the server has answered, so a call that raises leaves the
    // caller's earlier pointer valid. After an answer, even "not found", that pointer is dead.
    if (m.FPendingRequest) halvex::WipeString(*m.FPendingRequest);
    m.FPendingRequest.reset();
    if (!found || request.size() > 0x7FFFFFFF) return 0;
    // Moved into the member before its address is taken: a short string keeps its bytes inside the
    // object, so a pointer into the local would die on return.
    m.FPendingRequest = std::move(request);
    *Data = m.FPendingRequest->data();
    *Length = static_cast<std::int32_t>(m.FPendingRequest->size());
    return 1;
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) void SignedCertReq(VellmarkClient Client, const void* Cert,
                                                          std::int32_t CertLength) {
  if (Client == nullptr) return;
  TClientModule& m = *Module(Client);
  try {
    CallLock lock(m.FCallLock);
    // Dropped before Cert is checked, so the request goes even when the range is bad or the call
    // fails. Cert must therefore not point into the buffer from CheckSignCertReq.
    if (m.FPendingRequest) halvex::WipeString(*m.FPendingRequest);
    m.FPendingRequest.reset();
    Binary bytes;
    if (!Bytes(Cert, CertLength, bytes)) return;
    m.Service([&](auto& s) { s.SignedCertReq(m.FStoreHandle, bytes); });
  } catch (...) {
  }
}

__attribute__((visibility("default"))) void Accumulate(VellmarkClient Client, const void* Seed,
                                                       std::int32_t SeedLength) {
  Binary bytes;
  if (Client == nullptr || !Bytes(Seed, SeedLength, bytes)) return;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    m.Yarrow([&](auto& s) { s.Accumulate(bytes); });
  } catch (...) {
  }
  // Placed after the try block so that the copied seed is wiped when the call fails too.
  halvex::WipeString(bytes);
}

__attribute__((visibility("default"))) unsigned char GetSeed(VellmarkClient Client, void* Buffer,
                                                             std::int32_t Length) {
  if (Client == nullptr || Buffer == nullptr || Length <= 0) return 0;
  Binary seed;
  unsigned char copied = 0;
  try {
    TClientModule& m = *Module(Client);
    CallLock lock(m.FCallLock);
    m.Yarrow([&](auto& s) { s.GetSeed(seed); });
    // With Length 32 and a 20-byte seed, 20 bytes are copied and the rest of Buffer is left as it
    // was; a longer seed is cut to Length. An empty seed returns 0.
    std::size_t n = std::min(static_cast<std::size_t>(Length), seed.size());
    if (n > 0) {
      std::memcpy(Buffer, seed.data(), n);
      copied = 1;
    }
  } catch (...) {
  }
  halvex::WipeString(seed);
  return copied;
}

}  // extern "C"
