// TClientModule: what one client object of the library holds — its pipe
// channel, the store handle of its last login, and the buffers it hands
// out (the CA list, the last fetched signing request).
//
// Calls on one object are serialised by FCallLock (the exports hold it for
// each whole call), so threads may share an object. The channel is opened
// again before a call when it has to be: the object was created while the
// server was busy, or an earlier call lost it. A call that finds the
// connection closed by the server before it took the request (the server
// closes idle connections) is made once more on a new connection. Only an
// object whose server was started but never answered stays unconnected. When the new connection
// reaches another server process than before, the store handle is dropped (-1): handles belong to
// the server process that issued them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "contract/proxies.h"
#include "platform/pipe_channel.h"
#include "platform/process.h"
#include "platform/remote_exception.h"

namespace vellmark {

class TClientModule {
 public:
  // VELLMARK_BUSY_TIMEOUT_MS in the environment sets how long a connect
  // waits for a slot of a busy server (default 20000).
  explicit TClientModule(std::string pipe_path);
  TClientModule(const TClientModule&) = delete;
  TClientModule& operator=(const TClientModule&) = delete;
  ~TClientModule();

  // Connects, starting the server program when none answers. False when
  // no server answered and no program could be found. A busy server
  // leaves the object to connect on its first call.
  bool Connect();

  // Runs call(proxy) for one operation of the service; the channel is
  // opened first when it must be (raising when that fails). The call may
  // run twice, the second time on a new connection, so it reads what it
  // sends (FStoreHandle) inside.
  template <class Call>
  auto Service(Call call) {
    return Run<TVellmarkSrvc_Proxy>(call);
  }
  template <class Call>
  auto Yarrow(Call call) {
    return Run<TYarrow_Proxy>(call);
  }

  std::mutex FCallLock;
  platform::PipeChannel ROChannel;
  std::int32_t FStoreHandle = -1;
  std::optional<std::string> FCACertList;
  std::optional<std::string> FPendingRequest;

 private:
  template <class Proxy, class Call>
  auto Run(Call& call) {
    EnsureConnected();
    Proxy proxy(ROChannel);
    try {
      return call(proxy);
    } catch (const platform::ERequestNotDelivered&) {
      // Nothing was carried out: the server had closed the connection.
    }
    OpenChannel();
    return call(proxy);
  }
  void EnsureConnected();
  void OpenChannel();
  // The server program: recorded in the registry, else "VellmarkSrv"
  // beside this library or in the program folder of the installation the
  // library is part of (recorded once found). A recorded program that no
  // longer exists gives way to those; empty when there is none at all.
  static std::string ServerProgram();

  bool FReconnect = false;  // a closed channel may be opened again
  std::optional<platform::ProcessIdentity> FServer;
};

}  // namespace vellmark
