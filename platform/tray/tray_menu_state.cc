/*
 * Keeps the menu's enabled flags together with a per-item changed mark and a revision, all under
 * one lock. SetEnabled records a change in all three, and TakeChanged hands out the marks and
 * clears them.
 */
#include "platform/tray/internal/tray_menu_state.h"

namespace vellmark::platform {

// items_ is declared before changed_, so the move is done when its size is read.
TrayMenuState::TrayMenuState(std::vector<TrayMenuItem> items)
    : items_(std::move(items)), changed_(items_.size(), false) {}

TrayMenuItem TrayMenuState::Item(std::size_t index) const {
  std::lock_guard<std::mutex> lock(lock_);
  // Throws std::out_of_range for a bad index, where the other lookups return false.
  return items_.at(index);
}

bool TrayMenuState::SetEnabled(std::size_t index, bool enabled) {
  std::lock_guard<std::mutex> lock(lock_);
  if (index >= items_.size() || items_[index].enabled == enabled) return false;
  items_[index].enabled = enabled;
  changed_[index] = true;
  ++revision_;
  return true;
}

bool TrayMenuState::Enabled(std::size_t index) const {
  std::lock_guard<std::mutex> lock(lock_);
  return index < items_.size() && items_[index].enabled;
}

bool TrayMenuState::Choosable(std::size_t index) const {
  std::lock_guard<std::mutex> lock(lock_);
  return index < items_.size() && items_[index].kind == TrayMenuItem::Kind::Command &&
         items_[index].enabled;
}

std::uint32_t TrayMenuState::Revision() const {
  std::lock_guard<std::mutex> lock(lock_);
  return revision_;
}

std::vector<std::size_t> TrayMenuState::TakeChanged() {
  std::lock_guard<std::mutex> lock(lock_);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < changed_.size(); ++i) {
    // An item toggled twice between calls is still listed, once.
    if (changed_[i]) out.push_back(i);
    changed_[i] = false;
  }
  return out;
}

}  // namespace vellmark::platform
