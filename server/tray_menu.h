// The tray icon's popup menu (PopupMenu1): the product item, the maker's
// notice, a separator, one item per registered store in registry order, a
// separator and "Exit". The menu is built once, at start-up, from the
// registered stores (TCvVellmarkPaths::GetStoreMenuList: a name registered
// twice shows once, with the folder read last). Each store item keeps
// the folder it was registered with, so choosing it opens exactly that
// store and never one that merely has the same name.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray/tray_icon.h"

namespace vellmark {

class TTrayMenu {
 public:
  static constexpr char kProductCaption[] = "Corvane Vellmark";  // CorvaneVellmark1
  static constexpr char kNoticeCaption[] = "Certificate service \xC2\xA9 Corvane";
  static constexpr char kExitCaption[] = "Exit";  // Exit1

  struct StoreItem {
    std::u16string name;
    std::u16string folder;
  };

  // (name, folder) pairs in menu order.
  explicit TTrayMenu(std::vector<std::pair<std::u16string, std::u16string>> stores);

  // The items as the tray icon shows them.
  std::vector<platform::TrayMenuItem> Items() const;
  std::size_t Exit1() const { return kFirstStore + stores_.size() + 1; }
  // The store behind a menu position, or null for the other items.
  const StoreItem* StoreAt(std::size_t index) const;
  std::size_t StoreCount() const { return stores_.size(); }

 private:
  static constexpr std::size_t kFirstStore = 3;
  std::vector<StoreItem> stores_;
};

}  // namespace vellmark
