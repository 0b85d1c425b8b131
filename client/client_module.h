// TClientModule: what one client object of the library holds — its pipe
// channel, the store handle of its last login, and the buffers it hands
// out (the CA list, the last fetched signing request).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contract/proxies.h"
#include "platform/pipe_channel.h"

namespace vellmark {

class TClientModule {
 public:
  explicit TClientModule(std::string pipe_path) : ROChannel(std::move(pipe_path)) {}
  TClientModule(const TClientModule&) = delete;
  TClientModule& operator=(const TClientModule&) = delete;
  ~TClientModule();

  // Connects, starting the server program when none answers. False when
  // no server answered and no program could be found.
  bool Connect();

  TVellmarkSrvc_Proxy Service() { return TVellmarkSrvc_Proxy(ROChannel); }
  TYarrow_Proxy Yarrow() { return TYarrow_Proxy(ROChannel); }

  platform::PipeChannel ROChannel;
  std::int32_t FStoreHandle = -1;
  std::optional<std::string> FCACertList;
  std::optional<std::string> FPendingRequest;

 private:
  // The server program: recorded in the registry, else "VellmarkSrv"
  // beside this library (recorded once found). Empty when none exists.
  static std::string ServerProgram();
};

}  // namespace vellmark
