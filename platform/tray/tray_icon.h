// A notification-area icon with a popup menu: what the server's main form
// shows on the desktop.
//
// The caller describes the icon and a flat menu of commands and
// separators once; the icon reports when its menu is about to open (so
// the caller can enable or disable items) and which command was chosen.
// Events arrive on the icon's own thread, never on the caller's: the
// icon does its desktop work there, so a slow or absent desktop delays
// nobody else. Callbacks must not block for long and must not destroy
// the icon.
//
// Where the desktop offers no notification area (no session, no host),
// the icon logs one line saying the program runs without a tray and does
// nothing else; when a host appears later, the icon shows itself then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellmark::platform {

struct TrayMenuItem {
  enum class Kind { Command, Separator };
  Kind kind = Kind::Command;
  std::string caption;  // UTF-8, shown literally (no accelerator marks)
  bool enabled = true;
};

// One size of the icon's picture: width * height pixels, row by row from
// the top, each 0xAARRGGBB (not premultiplied).
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

struct TrayIconSettings {
  std::string id;                   // a stable name of the program
  std::string title;                // what hosts show as the item's name
  std::string tooltip;              // a line hosts may show on hover
  std::string icon_name;            // the icon's name in the desktop's icon themes
  std::string icon_directory;       // an extra icon folder (hicolor/...), may be empty
  std::vector<TrayPixmap> pixmaps;  // the picture, for hosts that find no themed icon
  std::vector<TrayMenuItem> menu;
};

class TrayIcon;

struct TrayIconEvents {
  // The menu is about to open; the handler may call icon.SetEnabled, and
  // the menu opens with what it set. (It gets the icon because it may run
  // before CreateTrayIcon has returned it.)
  std::function<void(TrayIcon& icon)> on_popup;
  // A command was chosen (its index in the menu). Disabled items and
  // separators are never reported.
  std::function<void(std::size_t index)> on_command;
  // Where the icon reports what it does (one line each).
  std::function<void(const std::string& line)> log;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Thread-safe; an open menu shows the change at once.
  virtual void SetEnabled(std::size_t index, bool enabled) = 0;
  virtual bool Enabled(std::size_t index) const = 0;
};

// The icon of this platform, shown at once where the desktop has a
// notification area (the work runs on the icon's thread; this returns
// without waiting for the desktop). Destroying it removes the icon.
std::unique_ptr<TrayIcon> CreateTrayIcon(TrayIconSettings settings, TrayIconEvents events);

}  // namespace vellmark::platform
