/*
 * Serves a tray menu over D-Bus from a TrayMenuState. Id 0 is the root and id n is the item at
 * index n - 1, so the menu has one level. sd-bus calls the static handlers through kVtable with
 * the DBusMenu as user data; they read the arguments, check ids with Known and build replies with
 * the Append helpers. Opening the menu goes through Popup, which lets the owner update the state
 * and then announces changed items, while clicks go to on_command_. Export must come first for
 * anything to reach the bus.
 */
#include "platform/tray/internal/dbus_menu.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vellmark::platform {
namespace {

using Names = std::vector<std::string>;

// One property of a menu item: a string ('s') or a boolean ('b').
struct Property {
  // Points to a string literal in PropertiesOf, so copies of the struct stay valid.
  const char* key;
  // Decides which member AppendValue sends: text for 's', flag for anything else.
  char type;
  std::string text;
  bool flag = false;
};

// In a dbusmenu label '_' marks the next character as the access key and
// "__" shows one underscore: doubling every underscore shows the caption
// as it is.
std::string LiteralLabel(std::string_view caption) {
  std::string out;
  for (char c : caption) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// The id must already be known, as it is turned into an index without a check. The root only says
// that it has a submenu, and a separator carries no label or enabled state.
std::vector<Property> PropertiesOf(const TrayMenuState& state, int id) {
  if (id == 0) return {{"children-display", 's', "submenu"}};
  TrayMenuItem item = state.Item(static_cast<std::size_t>(id - 1));
  if (item.kind == TrayMenuItem::Kind::Separator) {
    return {{"type", 's', "separator"}, {"visible", 'b', "", true}};
  }
  return {{"label", 's', LiteralLabel(item.caption)},
          {"enabled", 'b', "", item.enabled},
          {"visible", 'b', "", true}};
}

int AppendValue(sd_bus_message* m, const Property& p) {
  if (p.type == 's') return sd_bus_message_append(m, "v", "s", p.text.c_str());
  return sd_bus_message_append(m, "v", "b", static_cast<int>(p.flag));
}

// An empty list of names asks for every property.
bool Wanted(const Names& names, const char* key) {
  return names.empty() || std::find(names.begin(), names.end(), key) != names.end();
}

// Writes the a{sv} dictionary: each entry is a key followed by a variant, and containers must be
// closed in the reverse order of opening.
int AppendProperties(sd_bus_message* m, const TrayMenuState& state, int id, const Names& names) {
  VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'a', "{sv}"));
  for (const Property& p : PropertiesOf(state, id)) {
    if (!Wanted(names, p.key)) continue;
    VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'e', "sv"));
    VELLMARK_SDBUS_TRY(sd_bus_message_append(m, "s", p.key));
    VELLMARK_SDBUS_TRY(AppendValue(m, p));
    VELLMARK_SDBUS_TRY(sd_bus_message_close_container(m));
  }
  return sd_bus_message_close_container(m);
}

// (ia{sv}av): the item, its properties and, down to depth levels (-1:
// all), its children.
int AppendLayout(sd_bus_message* m, const TrayMenuState& state, int id, int depth,
                 const Names& names) {
  VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'r', "ia{sv}av"));
  VELLMARK_SDBUS_TRY(sd_bus_message_append(m, "i", id));
  VELLMARK_SDBUS_TRY(AppendProperties(m, state, id, names));
  VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'a', "v"));
  // Only the root has children. Depth 1 gives the root and its items, depth 0 the root alone with
  // an empty array; -1 never reaches 0 and so sets no limit.
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < state.Size(); ++i) {
      // The variant is opened with the full struct type, brackets included; the nested call then
      // opens the struct itself by its contents.
      VELLMARK_SDBUS_TRY(sd_bus_message_open_container(m, 'v', "(ia{sv}av)"));
      VELLMARK_SDBUS_TRY(AppendLayout(m, state, static_cast<int>(i + 1), depth - 1, names));
      VELLMARK_SDBUS_TRY(sd_bus_message_close_container(m));
    }
  }
  VELLMARK_SDBUS_TRY(sd_bus_message_close_container(m));
  return sd_bus_message_close_container(m);
}

// Each string read points into the message, so it is copied into names.
int ReadNames(sd_bus_message* m, Names& names) {
  VELLMARK_SDBUS_TRY(sd_bus_message_enter_container(m, 'a', "s"));
  const char* name = nullptr;
  int r;
  while ((r = sd_bus_message_read(m, "s", &name)) > 0) names.emplace_back(name);
  // The loop ends with 0 at the end of the array or a negative error, and this line tells them
  // apart.
  VELLMARK_SDBUS_TRY(r);
  return sd_bus_message_exit_container(m);
}

int ReadIds(sd_bus_message* m, std::vector<int>& ids) {
  VELLMARK_SDBUS_TRY(sd_bus_message_enter_container(m, 'a', "i"));
  int id = 0, r;
  while ((r = sd_bus_message_read(m, "i", &id)) > 0) ids.push_back(id);
  VELLMARK_SDBUS_TRY(r);
  return sd_bus_message_exit_container(m);
}

int AppendIds(sd_bus_message* m, const std::vector<int>& ids) {
  // The length is given in bytes, not elements; an empty list writes an empty array.
  return sd_bus_message_append_array(m, 'i', ids.data(), ids.size() * sizeof(int));
}

// Returns the negative code from sd_bus_error_setf, which a handler passes on so that sd-bus sends
// the error as the reply.
int UnknownId(sd_bus_error* error, int id) {
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
}

}  // namespace

// Signatures here must match what the handlers read and append, in the same order. The properties
// are marked constant, so clients may cache them.
const sd_bus_vtable DBusMenu::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", GetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", GetGroupProperties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", GetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", Event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", EventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", AboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", AboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

DBusMenu::DBusMenu(TrayMenuState& state, std::function<void()> on_popup,
                   std::function<void(std::size_t)> on_command)
    : state_(state), on_popup_(std::move(on_popup)), on_command_(std::move(on_command)) {}

// Registers this as the user data of the handlers, so the object must stay at the same address
// while exported. The slot holds the registration; a negative result means there is none.
int DBusMenu::Export(sd_bus* bus) {
  bus_ = bus;
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(bus, &slot, kPath, kInterface, kVtable, this);
  slot_.reset(slot);
  return r;
}

// Releasing the slot withdraws the object, and the null bus makes PublishChanges send nothing.
void DBusMenu::Unexport() {
  slot_.reset();
  bus_ = nullptr;
}

bool DBusMenu::Known(int id) const {
  // The sign is tested before the cast, since a negative id would become a huge index. With three
  // items, ids 0 to 3 are known.
  return id >= 0 && static_cast<std::size_t>(id) <= state_.Size();
}

// Runs the owner's callback, which may alter the state, and compares revisions to tell whether it
// did. The result lets AboutToShow tell the client to fetch the layout again.
bool DBusMenu::Popup() {
  std::uint32_t before = state_.Revision();
  if (on_popup_) on_popup_();
  bool changed = state_.Revision() != before;
  PublishChanges();
  return changed;
}

// False means an unknown id and nothing else: other event types, and clicks on an item that cannot
// be chosen, are accepted without action.
bool DBusMenu::HandleEvent(int id, const char* event_id) {
  if (!Known(id)) return false;
  std::string_view what = event_id;
  if (id == 0 && what == "opened") {
    Popup();
  } else if (id > 0 && what == "clicked") {
    std::size_t index = static_cast<std::size_t>(id - 1);
    // Asked at the time of the click, because the client may still show an older state of the
    // item.
    if (state_.Choosable(index) && on_command_) on_command_(index);
  }
  return true;
}

void DBusMenu::PublishChanges() {
  // Taken before the bus is tested, so with no bus the changes returned here are dropped rather
  // than sent later.
  std::vector<std::size_t> changed = state_.TakeChanged();
  if (changed.empty() || bus_ == nullptr) return;
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_signal(bus_, &raw, kPath, kInterface, "ItemsPropertiesUpdated") < 0) {
    return;
  }
  sdbus::Message signal(raw);
  // A lambda returning int, so that a failed step can leave with its error code although
  // PublishChanges returns nothing.
  auto fill = [&]() -> int {
    VELLMARK_SDBUS_TRY(sd_bus_message_open_container(raw, 'a', "(ia{sv})"));
    for (std::size_t index : changed) {
      int id = static_cast<int>(index + 1);
      VELLMARK_SDBUS_TRY(sd_bus_message_open_container(raw, 'r', "ia{sv}"));
      VELLMARK_SDBUS_TRY(sd_bus_message_append(raw, "i", id));
      VELLMARK_SDBUS_TRY(AppendProperties(raw, state_, id, {}));
      VELLMARK_SDBUS_TRY(sd_bus_message_close_container(raw));
    }
    VELLMARK_SDBUS_TRY(sd_bus_message_close_container(raw));
    // The second array would list removed properties; it stays empty but has to be present to
    // match the signature.
    return sd_bus_message_append(raw, "a(ias)", 0);
  };
  // A half-built signal is dropped, and a failed send is ignored.
  if (fill() >= 0) sd_bus_send(bus_, raw, nullptr);
}

int DBusMenu::GetLayout(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& menu = *static_cast<DBusMenu*>(self);
  int parent = 0, depth = 0;
  Names names;
  VELLMARK_SDBUS_TRY(sd_bus_message_read(m, "ii", &parent, &depth));
  VELLMARK_SDBUS_TRY(ReadNames(m, names));
  if (!menu.Known(parent)) return UnknownId(error, parent);
  sd_bus_message* raw = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_new_method_return(m, &raw));
  sdbus::Message reply(raw);
  // The revision goes before the layout, as the signature u(ia{sv}av) demands.
  VELLMARK_SDBUS_TRY(sd_bus_message_append(raw, "u", menu.state_.Revision()));
  VELLMARK_SDBUS_TRY(AppendLayout(raw, menu.state_, parent, depth, names));
  // With a null bus, sd-bus uses the one the message belongs to.
  return sd_bus_send(nullptr, raw, nullptr);
}

int DBusMenu::GetGroupProperties(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DBusMenu*>(self);
  std::vector<int> ids;
  Names names;
  VELLMARK_SDBUS_TRY(ReadIds(m, ids));
  VELLMARK_SDBUS_TRY(ReadNames(m, names));
  if (ids.empty()) {
    // No ids means the whole menu, root included: three items give 0, 1, 2 and 3.
    for (std::size_t i = 0; i <= menu.state_.Size(); ++i) ids.push_back(static_cast<int>(i));
  }
  sd_bus_message* raw = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_new_method_return(m, &raw));
  sdbus::Message reply(raw);
  VELLMARK_SDBUS_TRY(sd_bus_message_open_container(raw, 'a', "(ia{sv})"));
  for (int id : ids) {
    // Unknown ids are left out of the reply, where GetLayout and GetProperty would return an
    // error.
    if (!menu.Known(id)) continue;
    VELLMARK_SDBUS_TRY(sd_bus_message_open_container(raw, 'r', "ia{sv}"));
    VELLMARK_SDBUS_TRY(sd_bus_message_append(raw, "i", id));
    VELLMARK_SDBUS_TRY(AppendProperties(raw, menu.state_, id, names));
    VELLMARK_SDBUS_TRY(sd_bus_message_close_container(raw));
  }
  VELLMARK_SDBUS_TRY(sd_bus_message_close_container(raw));
  return sd_bus_send(nullptr, raw, nullptr);
}

int DBusMenu::GetProperty(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& menu = *static_cast<DBusMenu*>(self);
  int id = 0;
  const char* name = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_read(m, "is", &id, &name));
  if (!menu.Known(id)) return UnknownId(error, id);
  // Searches the same list that GetLayout sends, so a separator asked for "label" ends in the
  // error below.
  for (const Property& p : PropertiesOf(menu.state_, id)) {
    if (std::string_view(p.key) != name) continue;
    sd_bus_message* raw = nullptr;
    VELLMARK_SDBUS_TRY(sd_bus_message_new_method_return(m, &raw));
    sdbus::Message reply(raw);
    VELLMARK_SDBUS_TRY(AppendValue(raw, p));
    return sd_bus_send(nullptr, raw, nullptr);
  }
  return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "menu item %d has no property %s", id,
                           name);
}

int DBusMenu::Event(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& menu = *static_cast<DBusMenu*>(self);
  int id = 0;
  const char* event_id = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_read(m, "is", &id, &event_id));
  // The callbacks run inside HandleEvent, so the client gets its reply only after they return.
  if (!menu.HandleEvent(id, event_id)) return UnknownId(error, id);
  return sd_bus_reply_method_return(m, "");
}

int DBusMenu::EventGroup(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DBusMenu*>(self);
  std::vector<int> unknown;
  VELLMARK_SDBUS_TRY(sd_bus_message_enter_container(m, 'a', "(isvu)"));
  int r;
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    int id = 0;
    const char* event_id = nullptr;
    VELLMARK_SDBUS_TRY(sd_bus_message_read(m, "is", &id, &event_id));
    // The event's data and timestamp are not used, but sd-bus refuses to leave a struct that still
    // has unread members.
    VELLMARK_SDBUS_TRY(sd_bus_message_skip(m, "vu"));
    VELLMARK_SDBUS_TRY(sd_bus_message_exit_container(m));
    // event_id points into the message and stays valid after the struct is left. An unknown id is
    // collected for the reply and does not stop the remaining events.
    if (!menu.HandleEvent(id, event_id)) unknown.push_back(id);
  }
  VELLMARK_SDBUS_TRY(r);
  VELLMARK_SDBUS_TRY(sd_bus_message_exit_container(m));
  sd_bus_message* raw = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_new_method_return(m, &raw));
  sdbus::Message reply(raw);
  VELLMARK_SDBUS_TRY(AppendIds(raw, unknown));
  return sd_bus_send(nullptr, raw, nullptr);
}

int DBusMenu::AboutToShow(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& menu = *static_cast<DBusMenu*>(self);
  int id = 0;
  VELLMARK_SDBUS_TRY(sd_bus_message_read(m, "i", &id));
  if (!menu.Known(id)) return UnknownId(error, id);
  // Popup runs for the root only; any other known id answers false without calling the owner.
  bool changed = id == 0 && menu.Popup();
  return sd_bus_reply_method_return(m, "b", static_cast<int>(changed));
}

int DBusMenu::AboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& menu = *static_cast<DBusMenu*>(self);
  std::vector<int> ids, updated, unknown;
  VELLMARK_SDBUS_TRY(ReadIds(m, ids));
  for (int id : ids) {
    if (!menu.Known(id)) {
      unknown.push_back(id);
    } else if (id == 0 && menu.Popup()) {
      updated.push_back(id);
    }
  }
  sd_bus_message* raw = nullptr;
  VELLMARK_SDBUS_TRY(sd_bus_message_new_method_return(m, &raw));
  sdbus::Message reply(raw);
  VELLMARK_SDBUS_TRY(AppendIds(raw, updated));
  VELLMARK_SDBUS_TRY(AppendIds(raw, unknown));
  return sd_bus_send(nullptr, raw, nullptr);
}

int DBusMenu::GetMenuProperty(sd_bus*, const char*, const char*, const char* property,
                              sd_bus_message* reply, void*, sd_bus_error*) {
  std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  // Reached for IconThemePath, answered with an empty list. A property added to kVtable needs its
  // own branch above, or it would be answered with this type.
  return sd_bus_message_append(reply, "as", 0);
}

}  // namespace vellmark::platform
