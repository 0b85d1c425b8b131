#include "server/server_form.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/vellmark_paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "server/tray_icon_pixels.h"

namespace vellmark {

TServerForm::TServerForm(StoreRegistry& stores, platform::MainLoop& loop, Log log, TrayFactory tray)
    : stores_(stores), loop_(loop), log_(std::move(log)), tray_factory_(std::move(tray)) {}

// FormDestroy: the icon goes first, so no event arrives after the form.
TServerForm::~TServerForm() { tray_.reset(); }

bool TServerForm::TrayWanted() {
  const char* setting = std::getenv("VELLMARK_TRAY");
  return setting == nullptr || std::string_view(setting) != "0";
}

void TServerForm::FormCreate() {
  std::vector<std::pair<std::u16string, std::u16string>> list;
  TCvVellmarkPaths::GetStoreMenuList(list);
  menu_.emplace(std::move(list));
  if (!TrayWanted()) {
    if (log_) log_("running without a tray: VELLMARK_TRAY=0");
    return;
  }
  platform::TrayIconEvents events;
  events.on_popup = [this](platform::TrayIcon& icon) { PopupMenu1Popup(icon); };
  events.on_command = [this](std::size_t index) {
    loop_.Post([this, index] { OnCommand(index); });
  };
  events.log = log_;
  tray_ = tray_factory_(IconSettings(), std::move(events));
}

platform::TrayIconSettings TServerForm::IconSettings() const {
  platform::TrayIconSettings s;
  s.id = "VellmarkSrv";
  s.title = TTrayMenu::kProductCaption;
  s.tooltip = "Certificate service for this user";
  s.icon_name = "vellmark";
  // Installed (and in a build tree) the icon theme folder is
  // <prefix>/share/icons beside the program's bin/ (or server/) folder.
  std::string icons =
      std::filesystem::path(platform::FolderOf(platform::ExecutableFileName()) + "../share/icons")
          .lexically_normal()
          .string();
  if (platform::FileExists(icons + "/hicolor/scalable/apps/vellmark.svg")) s.icon_directory = icons;
  s.pixmaps = TrayIconPixmaps();
  s.menu = menu_->Items();
  return s;
}

void TServerForm::OnCommand(std::size_t index) {
  if (index == menu_->Exit1()) {
    Exit1Click();
  } else if (menu_->StoreAt(index) != nullptr) {
    StoreItemClick(index);
  }
}

void TServerForm::PopupMenu1Popup(platform::TrayIcon& icon) {
  bool enabled = true;
  std::vector<std::u16string> folders;
  TCvVellmarkPaths::GetStorePaths(folders);
  for (const std::u16string& folder : folders) {
    if (TCvVellmarkPaths::LockExists(folder)) {
      enabled = false;
      break;
    }
  }
  icon.SetEnabled(menu_->Exit1(), enabled);
}

void TServerForm::StoreItemClick(std::size_t index) {
  const TTrayMenu::StoreItem* item = menu_ ? menu_->StoreAt(index) : nullptr;
  if (item == nullptr || item->folder.empty()) return;
  // The store registered under this name and folder: the module opened at
  // start-up, or (when its file failed to load then) a new try at it.
  // None when it still fails to load; then nothing is started.
  TStoreModule* module = stores_.FindOrCreateStore(item->name, item->folder);
  if (module != nullptr) module->ActivateFromMenu();
}

void TServerForm::Exit1Click() { loop_.Quit(); }

}  // namespace vellmark
