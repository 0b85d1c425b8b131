// A StatusNotifierWatcher for the tray tests: it owns
// "org.kde.StatusNotifierWatcher" on a private bus, as a desktop panel
// does, and records every item that registers with it.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tray/private_bus.h"

namespace vellmark::test {

class TestWatcher {
 public:
  // Connects, takes the name and serves on its own thread; raises when
  // the name cannot be taken.
  explicit TestWatcher(const std::string& address);
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;
  ~TestWatcher();

  // The service names items registered, in order.
  std::vector<std::string> Registered();

 private:
  static int RegisterItem(sd_bus_message* m, void* self, sd_bus_error* error);
  static int RegisterHost(sd_bus_message* m, void* self, sd_bus_error* error);
  static int Property(sd_bus* bus, const char* path, const char* interface, const char* property,
                      sd_bus_message* reply, void* self, sd_bus_error* error);
  static const sd_bus_vtable kVtable[];

  BusPtr bus_;
  sd_bus_slot* slot_ = nullptr;
  std::mutex lock_;
  std::vector<std::string> registered_;
  std::jthread thread_;
};

}  // namespace vellmark::test
