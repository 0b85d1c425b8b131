#include "server/server_host.h"

#include "common/manager_launch.h"
#include "contract/contract_names.h"
#include "contract/invokers.h"
#include "platform/process.h"
#include "server/opaque_certificate_store.h"
#include "server/seed_module.h"
#include "server/vellmark_service.h"
#include "server/yarrow_service.h"

namespace vellmark {

ServerHost::ServerHost(std::string pipe_path, Log log)
    : pipe_path_(std::move(pipe_path)), log_(std::move(log)) {}

ServerHost::~ServerHost() { Stop(); }

platform::PipeServerSettings ServerHost::SettingsFromEnvironment() {
  platform::PipeServerSettings s;
  if (auto n = platform::EnvironmentNumber("VELLMARK_MAX_CONNECTIONS"); n && *n <= 100000) {
    s.max_connections = static_cast<std::uint32_t>(*n);
  }
  if (auto n = platform::EnvironmentNumber("VELLMARK_MAX_FRAME_BYTES"); n && *n <= 0xFFFFFFFFu) {
    s.max_frame = static_cast<std::uint32_t>(*n);
  }
  return s;
}

void ServerHost::Start() {
  std::string server_folder = platform::FolderOf(platform::ExecutableFileName());
  ManagerLauncher launcher = [server_folder](const std::u16string& store_folder) {
    LaunchManager(store_folder, server_folder);
  };
  stores_ = std::make_unique<StoreRegistry>(OpaqueCertificateStore::Factory(), launcher, log_);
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

  server_ = std::make_unique<platform::PipeServer>(
      pipe_path_, [this](const platform::Message& q) { return factories_.Dispatch(q); },
      SettingsFromEnvironment(), log_);
  server_->Start();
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
