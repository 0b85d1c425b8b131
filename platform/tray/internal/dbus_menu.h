// The tray icon's menu on the session bus: the com.canonical.dbusmenu
// object that hosts read the menu from and send clicks to.
//
// Item ids are the menu index plus one; id 0 is the root, whose children
// are the items. Labels are escaped so that no character becomes an
// access key. Opening the menu (AboutToShow on the root, or the "opened"
// event for hosts that send only that) runs the popup handler first, so
// the host shows what it decided.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/tray/internal/sd_bus_handles.h"
#include "platform/tray/internal/tray_menu_state.h"

namespace vellmark::platform {

class DBusMenu {
 public:
  static constexpr char kPath[] = "/MenuBar";
  static constexpr char kInterface[] = "com.canonical.dbusmenu";

  DBusMenu(TrayMenuState& state, std::function<void()> on_popup,
           std::function<void(std::size_t)> on_command);
  DBusMenu(const DBusMenu&) = delete;
  DBusMenu& operator=(const DBusMenu&) = delete;

  // Puts the object on the bus; negative errno on failure.
  int Export(sd_bus* bus);
  // Takes the object off the bus (before the connection closes).
  void Unexport();
  // Tells hosts about items changed since the last call.
  void PublishChanges();

 private:
  static int GetLayout(sd_bus_message* m, void* self, sd_bus_error* error);
  static int GetGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error);
  static int GetProperty(sd_bus_message* m, void* self, sd_bus_error* error);
  static int Event(sd_bus_message* m, void* self, sd_bus_error* error);
  static int EventGroup(sd_bus_message* m, void* self, sd_bus_error* error);
  static int AboutToShow(sd_bus_message* m, void* self, sd_bus_error* error);
  static int AboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error);
  static int GetMenuProperty(sd_bus* bus, const char* path, const char* interface,
                             const char* property, sd_bus_message* reply, void* self,
                             sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  bool Known(int id) const;
  // Handles one event; false for an unknown id.
  bool HandleEvent(int id, const char* event_id);
  // Runs the popup handler; true when the menu changed.
  bool Popup();

  TrayMenuState& state_;
  std::function<void()> on_popup_;
  std::function<void(std::size_t)> on_command_;
  sd_bus* bus_ = nullptr;
  sdbus::Slot slot_;
};

}  // namespace vellmark::platform
