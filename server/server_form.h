// The server's main form (TServerForm): the tray icon with its popup menu
// of the registered stores.
//
// FormCreate builds the menu once from the registered stores and shows the
// icon; VELLMARK_TRAY=0 in the environment leaves the icon out. The icon
// reports on its own thread: opening the menu runs PopupMenu1Popup there
// (it reads only the registry and lock files), and a chosen item is posted
// to the main loop, where StoreItemClick and Exit1Click run. Exit1Click
// ends the main loop, which is the server's orderly stop, exactly as
// SIGTERM is. Destroying the form removes the icon.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/main_loop.h"
#include "platform/tray/tray_icon.h"
#include "server/store_registry.h"
#include "server/tray_menu.h"

namespace vellmark {

class TServerForm {
 public:
  using Log = std::function<void(const std::string& line)>;
  using TrayFactory = std::function<std::unique_ptr<platform::TrayIcon>(platform::TrayIconSettings,
                                                                        platform::TrayIconEvents)>;

  TServerForm(StoreRegistry& stores, platform::MainLoop& loop, Log log,
              TrayFactory tray = platform::CreateTrayIcon);
  TServerForm(const TServerForm&) = delete;
  TServerForm& operator=(const TServerForm&) = delete;
  ~TServerForm();

  void FormCreate();
  // "Exit" is enabled unless a registered store folder has its lock file.
  void PopupMenu1Popup(platform::TrayIcon& icon);
  // Asks the manager program to open the store of that menu item.
  void StoreItemClick(std::size_t index);
  void Exit1Click();

  // Null before FormCreate and when the tray is off.
  const TTrayMenu* Menu() const { return menu_ ? &*menu_ : nullptr; }
  platform::TrayIcon* Tray() const { return tray_.get(); }

  // False when VELLMARK_TRAY is "0".
  static bool TrayWanted();

 private:
  platform::TrayIconSettings IconSettings() const;
  void OnCommand(std::size_t index);

  StoreRegistry& stores_;
  platform::MainLoop& loop_;
  Log log_;
  TrayFactory tray_factory_;
  std::optional<TTrayMenu> menu_;
  std::unique_ptr<platform::TrayIcon> tray_;
};

}  // namespace vellmark
