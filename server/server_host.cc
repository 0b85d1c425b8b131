/*
 * Builds the server's parts, connects them and takes them down again. The pipe server hands each
 * message to factories_.Dispatch, and the service objects made there use the store registry and
 * seed source through plain references and pointers. Those do not keep their targets alive, so the
 * order of steps in Stop() is what protects running calls.
 */
#include "server/server_host.h"

#include <algorithm>

#include "common/manager_launch.h"
#include "contract/contract_names.h"
#include "contract/invokers.h"
#include "platform/process.h"
#include "server/seed_module.h"
#include "server/trusted_certificate_store.h"
#include "server/vellmark_service.h"
#include "server/yarrow_service.h"

namespace vellmark {

ServerHost::ServerHost(std::string pipe_path, Log log)
    : pipe_path_(std::move(pipe_path)), log_(std::move(log)) {}

// Stop() tests or resets each pointer, so it may run a second time, or after a Start() that threw
// halfway.
ServerHost::~ServerHost() { Stop(); }

namespace {

template <class T>
void Setting(const char* name, T& value, std::uint64_t most) {
  // A value above most is ignored, not clamped: an idle timeout of 3000000000 exceeds 0x7FFFFFFF
  // (2147483647), so the default stays. Zero is accepted.
  if (auto n = platform::EnvironmentNumber(name); n && *n <= most) value = static_cast<T>(*n);
}

}  // namespace

platform::PipeServerSettings ServerHost::SettingsFromEnvironment() {
  platform::PipeServerSettings s;
  Setting("VELLMARK_MAX_CONNECTIONS", s.max_connections, 100000);
  Setting("VELLMARK_MAX_FRAME_BYTES", s.max_frame, 0xFFFFFFFFu);
  Setting("VELLMARK_MAX_PENDING_BYTES", s.max_pending_bytes, ~std::uint64_t{0});
  Setting("VELLMARK_IDLE_TIMEOUT_MS", s.idle_timeout_ms, 0x7FFFFFFF);
  Setting("VELLMARK_FRAME_TIMEOUT_MS", s.frame_timeout_ms, 0x7FFFFFFF);
  Setting("VELLMARK_WRITE_TIMEOUT_MS", s.write_timeout_ms, 0x7FFFFFFF);
  // A client that sends nothing gives its slot up sooner while others wait.
  s.first_request_ms = std::min(s.first_request_ms, s.idle_timeout_ms);
  return s;
}

void ServerHost::Start(int listening_socket) {
  std::string server_folder = platform::FolderOf(platform::ExecutableFileName());
  // Captures the folder by value, because the registry is given the launcher and may call it after
  // Start() has returned.
  ManagerLauncher launcher = [server_folder](const std::u16string& store_folder) {
    return StartManager(store_folder, server_folder);
  };
  stores_ = std::make_unique<StoreRegistry>(TrustedCertificateStore::Factory(), launcher, log_);
  stores_->LoadStores();

  StoreRegistry* stores = stores_.get();
  factories_.Register<IVellmarkSrvc>(
      contract::kVellmarkService, [stores] { return std::make_unique<TVellmarkSrvc>(*stores); },
      &TVellmarkSrvc_Invoker::Invoke);
  seeds_ = std::make_unique<TdmYarrow>();
  SeedSource* seeds = seeds_.get();
  factories_.Register<IYarrow>(
      contract::kYarrowService, [seeds] { return std::make_unique<TYarrow>(seeds); },
      &TYarrow_Invoker::Invoke);

  // Created after both services are registered, so the first message already finds them.
  server_ = std::make_unique<platform::PipeServer>(
      pipe_path_, [this](const platform::Message& q) { return factories_.Dispatch(q); },
      SettingsFromEnvironment(), log_);
  // Descriptor 0 is valid, so only a negative number means that no socket was handed over.
  if (listening_socket >= 0) {
    server_->Start(listening_socket);
  } else {
    server_->Start();
  }
}

void ServerHost::Stop() {
  if (server_) server_->Stop();
  server_.reset();
  factories_.Clear();
  seeds_.reset();
  if (stores_) stores_->ReleaseStores();
  stores_.reset();
}

}  // namespace vellmark
