/*
 * Runs a private dbus-daemon and talks to a tray item on it through blocking sd-bus calls.
 * PrivateBus writes the configuration, starts the daemon and waits until Connect succeeds;
 * TrayClient then opens its own connection and asks the item for its menu path, which the menu
 * calls need. Replies are read with a cursor that only moves forward, so the Read functions must
 * enter, read and leave containers in the order of the message signature. Failed sd-bus calls
 * mostly end in Check, which turns them into a std::runtime_error.
 */
#include "tests/tray/private_bus.h"

#include <unistd.h>
#include <cstdarg>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace vellmark::test {
namespace {

// The constructor puts the real address in place of @ADDRESS@. The allow rules are needed because
// a bus policy without them refuses method calls and name ownership. No service directory is
// listed, which is what leaves the daemon nothing to activate.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>@ADDRESS@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// sd-bus reports failure as a negative errno, so -2 becomes the text of errno 2. Zero and above
// pass, including the 0 that means the end of an array. The message sent by the peer is preferred
// when there is one.
void Check(int r, const std::string& what, const sd_bus_error* error = nullptr) {
  if (r >= 0) return;
  std::string text = what + ": ";
  text += error && error->message ? error->message : std::strerror(-r);
  throw std::runtime_error(text);
}

// Expects the cursor at a variant and leaves it just behind. Types other than string and boolean
// are given by signature only: an int32 reads as "<i>".
std::string ReadVariantAsText(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  Check(sd_bus_message_peek_type(m, &type, &contents), "peek");
  Check(sd_bus_message_enter_container(m, 'v', contents), "enter variant");
  std::string text;
  if (std::string_view(contents) == "s") {
    const char* s = nullptr;
    Check(sd_bus_message_read(m, "s", &s), "read string");
    text = s;
  } else if (std::string_view(contents) == "b") {
    // sd-bus stores a D-Bus boolean as an int; the address of a C++ bool would be too small a
    // target.
    int b = 0;
    Check(sd_bus_message_read(m, "b", &b), "read boolean");
    text = b ? "true" : "false";
  } else {
    // The value has to be stepped over, because a container cannot be left while it has unread
    // content.
    Check(sd_bus_message_skip(m, contents), "skip");
    text = std::string("<") + contents + ">";
  }
  Check(sd_bus_message_exit_container(m), "exit variant");
  return text;
}

std::map<std::string, std::string> ReadProperties(sd_bus_message* m) {
  std::map<std::string, std::string> out;
  Check(sd_bus_message_enter_container(m, 'a', "{sv}"), "enter properties");
  // Entering returns 0 once the array has no more entries, which ends the loop.
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    Check(sd_bus_message_read(m, "s", &key), "read key");
    out[key] = ReadVariantAsText(m);
    Check(sd_bus_message_exit_container(m), "exit entry");
  }
  Check(sd_bus_message_exit_container(m), "exit properties");
  return out;
}

// Reads one (ia{sv}av) structure: id, properties, then children. Each child is the same structure
// wrapped in a variant, so the function calls itself, and the depth follows that of the menu.
MenuNode ReadNode(sd_bus_message* m) {
  MenuNode node;
  Check(sd_bus_message_enter_container(m, 'r', "ia{sv}av"), "enter node");
  Check(sd_bus_message_read(m, "i", &node.id), "read id");
  node.properties = ReadProperties(m);
  Check(sd_bus_message_enter_container(m, 'a', "v"), "enter children");
  while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
    node.children.push_back(ReadNode(m));
    Check(sd_bus_message_exit_container(m), "exit child");
  }
  Check(sd_bus_message_exit_container(m), "exit children");
  Check(sd_bus_message_exit_container(m), "exit node");
  return node;
}

}  // namespace

// Takes the first executable match in PATH order. An unset PATH falls back to two usual folders,
// and empty entries are skipped.
std::string DbusDaemonProgram() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/dbus-daemon").c_str(), X_OK) == 0) {
      return dir + "/dbus-daemon";
    }
  }
  return "";
}

// The folder is joined without a separator: "/tmp/x/" gives the address "unix:path=/tmp/x/bus".
PrivateBus::PrivateBus(const std::string& folder) {
  address_ = "unix:path=" + folder + "bus";
  std::string config = kConfig;
  // 9 is the length of "@ADDRESS@"; the two must change together.
  config.replace(config.find("@ADDRESS@"), 9, address_);
  WriteFile(folder + "bus.conf", config);
  // With --nofork the daemon stays the process that was started here, so daemon_ refers to the
  // daemon itself and not to a parent that has already exited.
  daemon_ = ChildProcess({DbusDaemonProgram(), "--config-file=" + folder + "bus.conf", "--nofork"},
                         folder + "dbus-daemon.log");
  // Each probe connection is closed as soon as it has been compared with null. On failure the
  // daemon's log goes into the exception.
  if (!Eventually([&] { return Connect(address_) != nullptr; })) {
    throw std::runtime_error("dbus-daemon did not start: " + ReadFile(folder + "dbus-daemon.log"));
  }
}

BusPtr Connect(const std::string& address) {
  sd_bus* raw = nullptr;
  if (sd_bus_new(&raw) < 0) return nullptr;
  // Owned from here on, so the early returns below also close the connection.
  BusPtr bus(raw);
  // Address and client mode must be set before the start. Client mode is what makes sd-bus send
  // Hello and so obtain a unique name.
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 ||
      sd_bus_start(raw) < 0) {
    return nullptr;
  }
  // The connection is up only once the daemon answered Hello.
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(raw, &unique) < 0) return nullptr;
  return bus;
}

TrayClient::TrayClient(const std::string& address, std::string service)
    : bus_(Connect(address)), service_(std::move(service)) {
  if (!bus_) throw std::runtime_error("cannot connect to " + address);
  MessagePtr reply = GetProperty("Menu", "o");
  const char* path = nullptr;
  Check(sd_bus_message_read(reply.get(), "o", &path), "read Menu");
  // path points into the reply, which is released at the end of the constructor, so the text is
  // copied.
  menu_path_ = path;
}

// The variable arguments must match types exactly, since the compiler cannot check them. The
// caller owns the reply.
MessagePtr TrayClient::Call(const char* path, const char* interface, const char* member,
                            const char* types, ...) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  va_list args;
  va_start(args, types);
  int r = sd_bus_call_methodv(bus_.get(), service_.c_str(), path, interface, member, &error, &reply,
                              types, args);
  va_end(args);
  std::string what = std::string(interface) + "." + member;
  try {
    Check(r, what, &error);
  } catch (...) {
    // Check has already copied the error text into the exception, so the error can be released
    // before it travels on.
    sd_bus_error_free(&error);
    throw;
  }
  return MessagePtr(reply);
}

// The reply to Get is a variant. It is returned with the cursor already inside, so callers read
// the value directly; a property of another type fails here.
MessagePtr TrayClient::GetProperty(const char* name, const char* type) {
  MessagePtr reply = Call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", "ss",
                          "org.kde.StatusNotifierItem", name);
  Check(sd_bus_message_enter_container(reply.get(), 'v', type), std::string("property ") + name);
  return reply;
}

std::string TrayClient::StringProperty(const char* name) {
  MessagePtr reply = GetProperty(name, "s");
  const char* s = nullptr;
  Check(sd_bus_message_read(reply.get(), "s", &s), name);
  return s;
}

bool TrayClient::BoolProperty(const char* name) {
  MessagePtr reply = GetProperty(name, "b");
  int b = 0;
  Check(sd_bus_message_read(reply.get(), "b", &b), name);
  return b != 0;
}

std::vector<std::string> TrayClient::PixmapSizes() {
  MessagePtr reply = GetProperty("IconPixmap", "a(iiay)");
  sd_bus_message* m = reply.get();
  std::vector<std::string> sizes;
  Check(sd_bus_message_enter_container(m, 'a', "(iiay)"), "pixmaps");
  while (sd_bus_message_enter_container(m, 'r', "iiay") > 0) {
    int w = 0, h = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    Check(sd_bus_message_read(m, "ii", &w, &h), "pixmap size");
    Check(sd_bus_message_read_array(m, 'y', &bytes, &size), "pixmap bytes");
    // Four bytes per pixel: 22x22 needs 1936. Any other byte count, longer ones too, is marked
    // "(short)".
    bool whole = size == static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    sizes.push_back(std::to_string(w) + "x" + std::to_string(h) + (whole ? "" : " (short)"));
    Check(sd_bus_message_exit_container(m), "pixmap");
  }
  return sizes;
}

// Asks for the root item 0, depth -1 for the whole tree, and an array of 0 names, which stands for
// all properties. The revision comes first in the reply and must be read to reach the node.
MenuNode TrayClient::Layout() {
  MessagePtr reply =
      Call(menu_path_.c_str(), "com.canonical.dbusmenu", "GetLayout", "iias", 0, -1, 0);
  std::uint32_t revision = 0;
  Check(sd_bus_message_read(reply.get(), "u", &revision), "revision");
  return ReadNode(reply.get());
}

bool TrayClient::AboutToShow() {
  MessagePtr reply = Call(menu_path_.c_str(), "com.canonical.dbusmenu", "AboutToShow", "i", 0);
  int need_update = 0;
  Check(sd_bus_message_read(reply.get(), "b", &need_update), "needUpdate");
  return need_update != 0;
}

// A variant is passed as its signature followed by its value, here "s" and "". The call waits for
// the reply, so an error from the menu raises.
void TrayClient::Click(int id) {
  Call(menu_path_.c_str(), "com.canonical.dbusmenu", "Event", "isvu", id, "clicked", "s", "", 0u);
}

std::string TrayClient::ItemProperty(int id, const char* name) {
  MessagePtr reply =
      Call(menu_path_.c_str(), "com.canonical.dbusmenu", "GetProperty", "is", id, name);
  return ReadVariantAsText(reply.get());
}

}  // namespace vellmark::test
