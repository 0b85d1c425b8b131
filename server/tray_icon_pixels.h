// The tray icon's picture in the sizes hosts ask for most (22, 32 and 48
// pixels), for hosts that show pixels rather than a themed icon. The
// pixels are data/icons/vellmark-N.argb, rendered from vellmark.svg.
#pragma once

#include <vector>

#include "platform/tray/tray_icon.h"

namespace vellmark {

std::vector<platform::TrayPixmap> TrayIconPixmaps();

}  // namespace vellmark
