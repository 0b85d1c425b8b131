/*
 * Plays the desktop's StatusNotifierWatcher on a test bus, so tray items have something to
 * register with. The constructor connects, publishes the object and takes the name, then hands the
 * connection to a thread that runs the callbacks. The list of registered items is shared between
 * that thread and the test, and is guarded by lock_.
 */
#include "tests/tray/test_watcher.h"

#include <stdexcept>
#include <string_view>

namespace vellmark::test {

// sd-bus keeps a pointer to this table, so it has to outlive the connection. The one getter
// Property serves all three properties and tells them apart by name.
const sd_bus_vtable TestWatcher::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", RegisterItem, 0),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", RegisterHost, 0),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", Property, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", Property, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", Property, 0, 0),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_VTABLE_END};

TestWatcher::TestWatcher(const std::string& address) : bus_(Connect(address)) {
  if (!bus_) throw std::runtime_error("watcher: cannot connect to " + address);
  // The object is added before the name is requested, so whoever sees the name can already call
  // it. Both happen before the thread starts, because an sd-bus connection must not be used from
  // two threads at once.
  if (sd_bus_add_object_vtable(bus_.get(), &slot_, "/StatusNotifierWatcher",
                               "org.kde.StatusNotifierWatcher", kVtable, this) < 0 ||
      sd_bus_request_name(bus_.get(), "org.kde.StatusNotifierWatcher", 0) < 0) {
    throw std::runtime_error("watcher: cannot take org.kde.StatusNotifierWatcher");
  }
  thread_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) return;
      // 0 means nothing was pending. After a positive result the loop processes again at once, to
      // empty the queue before it sleeps.
      if (r == 0) sd_bus_wait(bus_.get(), 50 * 1000);  // wakes at least every 50 ms to see stop
    }
  });
}

TestWatcher::~TestWatcher() {
  thread_.request_stop();
  // The thread uses the connection, so it must have ended before the slot is released and bus_
  // closes.
  thread_.join();
  sd_bus_slot_unref(slot_);
}

// Returns a copy, so the caller can go through it while new items arrive.
std::vector<std::string> TestWatcher::Registered() {
  std::lock_guard<std::mutex> lock(lock_);
  return registered_;
}

int TestWatcher::RegisterItem(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& watcher = *static_cast<TestWatcher*>(self);
  const char* service = nullptr;
  int r = sd_bus_message_read(m, "s", &service);
  // A negative return makes sd-bus answer the caller with an error.
  if (r < 0) return r;
  // An object path names an item on the caller's own connection.
  std::string name = service[0] == '/' ? sd_bus_message_get_sender(m) : service;
  {
    // Held only for the insertion, not while the signal and the reply are sent. An item that
    // registers twice is listed twice.
    std::lock_guard<std::mutex> lock(watcher.lock_);
    watcher.registered_.push_back(name);
  }
  sd_bus_emit_signal(watcher.bus_.get(), "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                     "StatusNotifierItemRegistered", "s", name.c_str());
  return sd_bus_reply_method_return(m, "");
}

int TestWatcher::RegisterHost(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

int TestWatcher::Property(sd_bus*, const char*, const char*, const char* property,
                          sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& watcher = *static_cast<TestWatcher*>(self);
  std::string_view name = property;
  if (name == "IsStatusNotifierHostRegistered") return sd_bus_message_append(reply, "b", 1);
  if (name == "ProtocolVersion") return sd_bus_message_append(reply, "i", 0);
  // Reached for the item list, the one property left. After a failed append r stays negative, the
  // remaining items are skipped and the error is returned.
  std::lock_guard<std::mutex> lock(watcher.lock_);
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const std::string& item : watcher.registered_) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
  }
  return r < 0 ? r : sd_bus_message_close_container(reply);
}

}  // namespace vellmark::test
