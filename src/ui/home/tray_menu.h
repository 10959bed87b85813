// The notification-area icon's menu, as items the window turns into a popup menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/toolkit/tray_menu_item.h"

namespace tvx {

namespace tray {
inline constexpr std::uint32_t kOpen = 400;
inline constexpr std::uint32_t kClearDrawings = 401;
inline constexpr std::uint32_t kStartStop = 402;
inline constexpr std::uint32_t kQuit = 403;
}  // namespace tray

std::vector<TrayMenuItem> TrayMenuItems(bool sharing);

// The icon's tip.
std::wstring TrayTip(bool sharing);

}  // namespace tvx
