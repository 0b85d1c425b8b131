// A private session bus for the tray tests: its own dbus-daemon, started
// and stopped by the test, and small synchronous clients of it. The
// daemon's configuration is written beside its socket, so no service of
// the machine can be activated on it.
#pragma once

#include <systemd/sd-bus.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace vellmark::test {

// The dbus-daemon program, or empty when the machine has none.
std::string DbusDaemonProgram();

class PrivateBus {
 public:
  // Starts the daemon with its socket in folder (ending with '/'); raises
  // when it does not come up.
  explicit PrivateBus(const std::string& folder);
  const std::string& Address() const { return address_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." for a child's environment.
  std::string EnvironmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

 private:
  std::string address_;
  ChildProcess daemon_;
};

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusClose>;
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// A new client connection to the bus at address; null when it fails.
BusPtr Connect(const std::string& address);

// One dbusmenu item as GetLayout gives it: strings as they are, booleans
// as "true"/"false".
struct MenuNode {
  int id = 0;
  std::map<std::string, std::string> properties;
  std::vector<MenuNode> children;
};

// A synchronous client of one StatusNotifierItem and its menu.
class TrayClient {
 public:
  TrayClient(const std::string& address, std::string service);

  std::string StringProperty(const char* name);
  bool BoolProperty(const char* name);
  // The sizes (width x height) of IconPixmap and whether each holds
  // width * height * 4 bytes.
  std::vector<std::string> PixmapSizes();

  MenuNode Layout();
  // AboutToShow on the root: the host opens the menu.
  bool AboutToShow();
  void Click(int id);
  std::string ItemProperty(int id, const char* name);
  // The error text of a menu call that should fail ("" when it succeeded).
  template <class... Args>
  std::string MenuError(const char* member, const char* types, Args... args) {
    try {
      Call(menu_path_.c_str(), "com.canonical.dbusmenu", member, types, args...);
      return "";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }

 private:
  MessagePtr Call(const char* path, const char* interface, const char* member,
                  const char* types = nullptr, ...);
  MessagePtr GetProperty(const char* name, const char* type);

  BusPtr bus_;
  std::string service_;
  std::string menu_path_;
};

}  // namespace vellmark::test
