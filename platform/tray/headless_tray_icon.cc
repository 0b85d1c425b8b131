// The tray icon of a build without a desktop bus library: it keeps the
// menu state and says once that the program runs without a tray.
#include "platform/tray/internal/tray_menu_state.h"
#include "platform/tray/tray_icon.h"

namespace vellmark::platform {
namespace {

class HeadlessTrayIcon final : public TrayIcon {
 public:
  explicit HeadlessTrayIcon(TrayIconSettings settings) : state_(std::move(settings.menu)) {}
  void SetEnabled(std::size_t index, bool enabled) override { state_.SetEnabled(index, enabled); }
  bool Enabled(std::size_t index) const override { return state_.Enabled(index); }

 private:
  TrayMenuState state_;
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon(TrayIconSettings settings, TrayIconEvents events) {
  if (events.log) events.log("running without a tray: built without D-Bus support");
  return std::make_unique<HeadlessTrayIcon>(std::move(settings));
}

}  // namespace vellmark::platform
