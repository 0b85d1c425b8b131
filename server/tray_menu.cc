/*
 * Lays out the popup menu and maps positions back to stores: with two stores, Items() puts them at
 * 3 and 4, a separator at 5 and Exit at 6, matching StoreAt and Exit1.
 */
#include "server/tray_menu.h"

#include "platform/text.h"

namespace vellmark {

TTrayMenu::TTrayMenu(std::vector<std::pair<std::u16string, std::u16string>> stores) {
  for (auto& [name, folder] : stores) stores_.push_back({std::move(name), std::move(folder)});
}

std::vector<platform::TrayMenuItem> TTrayMenu::Items() const {
  using Kind = platform::TrayMenuItem::Kind;
  // The number of entries here must equal kFirstStore.
  std::vector<platform::TrayMenuItem> items = {
      {Kind::Command, kProductCaption}, {Kind::Command, kNoticeCaption}, {Kind::Separator, ""}};
  for (const StoreItem& store : stores_) {
    items.push_back({Kind::Command, platform::Utf16ToUtf8(store.name)});
  }
  items.push_back({Kind::Separator, ""});
  items.push_back({Kind::Command, kExitCaption});
  return items;
}

const TTrayMenu::StoreItem* TTrayMenu::StoreAt(std::size_t index) const {
  // The lower bound is tested first because the unsigned subtraction would wrap.
  if (index < kFirstStore || index - kFirstStore >= stores_.size()) return nullptr;
  return &stores_[index - kFirstStore];
}

}  // namespace vellmark
