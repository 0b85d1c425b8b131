// The menu of a tray icon as its host sees it: the items, which of them
// are enabled, and a revision that goes up with every change. Shared by
// the icon's thread (which answers the host) and the callers of
// SetEnabled, so every access takes the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/tray/tray_icon.h"

namespace vellmark::platform {

class TrayMenuState {
 public:
  explicit TrayMenuState(std::vector<TrayMenuItem> items);

  std::size_t Size() const { return items_.size(); }
  // The item as it is now (a copy: another thread may change it).
  TrayMenuItem Item(std::size_t index) const;
  // True when the item's state changed (the revision went up).
  bool SetEnabled(std::size_t index, bool enabled);
  bool Enabled(std::size_t index) const;
  // A command that can be chosen now.
  bool Choosable(std::size_t index) const;
  std::uint32_t Revision() const;
  // Items whose state changed since the last call, in menu order.
  std::vector<std::size_t> TakeChanged();

 private:
  mutable std::mutex lock_;
  std::vector<TrayMenuItem> items_;
  std::vector<bool> changed_;
  std::uint32_t revision_ = 1;
};

}  // namespace vellmark::platform
