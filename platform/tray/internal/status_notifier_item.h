// The tray icon itself on the session bus: the org.kde.StatusNotifierItem
// object that hosts read the icon, its title and tooltip from. The item
// says it is only a menu (ItemIsMenu), so hosts open the menu on any
// click; the activation methods do nothing.
#pragma once

#include "platform/tray/internal/sd_bus_handles.h"
#include "platform/tray/tray_icon.h"

namespace vellmark::platform {

class StatusNotifierItem {
 public:
  static constexpr char kPath[] = "/StatusNotifierItem";
  static constexpr char kInterface[] = "org.kde.StatusNotifierItem";

  // settings must outlive the object; menu_path is the dbusmenu object.
  StatusNotifierItem(const TrayIconSettings& settings, const char* menu_path);
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Puts the object on the bus; negative errno on failure.
  int Export(sd_bus* bus);
  // Takes the object off the bus (before the connection closes).
  void Unexport();

 private:
  static int Get(sd_bus* bus, const char* path, const char* interface, const char* property,
                 sd_bus_message* reply, void* self, sd_bus_error* error);
  static int Ignore(sd_bus_message* m, void* self, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  const TrayIconSettings& settings_;
  const char* menu_path_;
  sdbus::Slot slot_;
};

}  // namespace vellmark::platform
