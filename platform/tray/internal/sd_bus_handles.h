// Owning handles for sd-bus objects, so every connection, slot, message
// and error is released on every path.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace vellmark::platform::sdbus {

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using Bus = std::unique_ptr<sd_bus, BusClose>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error freed when it goes.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Runs an sd-bus step; a negative result ends the enclosing handler with
// that result (sd-bus then answers the caller with the error).
#define VELLMARK_SDBUS_TRY(expression)           \
  do {                                           \
    int sdbus_result_ = (expression);            \
    if (sdbus_result_ < 0) return sdbus_result_; \
  } while (0)

}  // namespace vellmark::platform::sdbus
