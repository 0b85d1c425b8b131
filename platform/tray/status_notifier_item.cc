/*
 * Answers a host's property reads for the tray icon from the caller's settings. Export registers a
 * table with sd-bus that sends each property read to one getter and each method call to one
 * handler with an empty reply. The getter picks the value by property name and appends it to the
 * reply in the type the table declares, with pictures going through a shared helper. Nothing is
 * cached or changed here, so the settings must stay alive and unmodified while the object is
 * exported.
 */
#include "platform/tray/internal/status_notifier_item.h"

#include <string_view>
#include <vector>

namespace vellmark::platform {
namespace {

// a(iiay): each picture as width, height and ARGB32 bytes in network
// byte order (A, R, G, B per pixel).
int AppendPixmaps(sd_bus_message* m, const std::vector<TrayPixmap>& pixmaps) {
  // Containers must be closed in the reverse order of opening, and an early return on error leaves
  // the reply unfinished for sd-bus to discard. An empty list still writes a valid empty array,
  // which Get relies on for pictures it does not have.
  VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'a', "(iiay)"));
  for (const TrayPixmap& p : pixmaps) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(p.argb.size() * 4);
    for (std::uint32_t px : p.argb) {
      // Shifting from the top byte down gives network order whatever the machine's own order:
      // 0xFF336699 becomes FF 33 66 99.
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(px >> shift));
    }
    VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'r', "iiay"));
    VELLMARK_SDBUS_TRY(sd_bus_message_append(m, "ii", p.width, p.height));
    VELLMARK_SDBUS_TRY(sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size()));
    VELLMARK_SDBUS_TRY(sd_bus_message_close_container(m));
  }
  return sd_bus_message_close_container(m);
}

}  // namespace

// Each signature here must match what Get appends for that name, or the read fails. The CONST flag
// declares that a value does not change while the object exists, so hosts may keep what they read.
// The offset 0 makes sd-bus pass the pointer given to Export unchanged as self.
const sd_bus_vtable StatusNotifierItem::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", Get, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", Ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// Neither argument is copied: the reference and the path pointer are read again on later requests,
// so both must outlive the object.
StatusNotifierItem::StatusNotifierItem(const TrayIconSettings& settings, const char* menu_path)
    : settings_(settings), menu_path_(menu_path) {}

// Registers this as the callbacks' user data, so the object must stay at its address while
// exported. On failure slot is still null, slot_ ends up empty and the negative result goes to the
// caller.
int StatusNotifierItem::Export(sd_bus* bus) {
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus, &slot, kPath, kInterface, kVtable, this);
  slot_.reset(slot);
  return r;
}

// Dropping the slot is what removes the object from the bus; with an empty slot it does nothing.
void StatusNotifierItem::Unexport() { slot_.reset(); }

int StatusNotifierItem::Get(sd_bus*, const char*, const char*, const char* property,
                            sd_bus_message* reply, void* self, sd_bus_error*) {
  const auto& item = *static_cast<StatusNotifierItem*>(self);
  const TrayIconSettings& s = item.settings_;
  std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", s.id.c_str());
  if (name == "Title") return sd_bus_message_append(reply, "s", s.title.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "IconName") return sd_bus_message_append(reply, "s", s.icon_name.c_str());
  if (name == "IconThemePath") return sd_bus_message_append(reply, "s", s.icon_directory.c_str());
  // Must be tested before the general Pixmap suffix below, which would answer with an empty
  // picture list.
  if (name == "IconPixmap") return AppendPixmaps(reply, s.pixmaps);
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 1);
  if (name == "Menu") return sd_bus_message_append(reply, "o", item.menu_path_);
  if (name == "ToolTip") {
    // The fields follow the signature sa(iiay)ss: icon name, an empty picture list, title, then
    // text. The tooltip's picture is thus given by name only.
    VELLMARK_SDBUS_TRY(sd_bus_message_open_container(reply, 'r', "sa(iiay)ss"));
    VELLMARK_SDBUS_TRY(sd_bus_message_append(reply, "s", s.icon_name.c_str()));
    VELLMARK_SDBUS_TRY(AppendPixmaps(reply, {}));
    VELLMARK_SDBUS_TRY(sd_bus_message_append(reply, "ss", s.title.c_str(), s.tooltip.c_str()));
    return sd_bus_message_close_container(reply);
  }
  // Catches the overlay and attention pictures, which need an empty array rather than the string
  // below. A new property that is not a string needs its own branch before the last line.
  if (name.ends_with("Pixmap")) return AppendPixmaps(reply, {});
  return sd_bus_message_append(reply, "s", "");  // the overlay, attention and movie names
}

// Replies with no values, so a host that waits for an answer gets one instead of a timeout.
int StatusNotifierItem::Ignore(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "");
}

}  // namespace vellmark::platform
