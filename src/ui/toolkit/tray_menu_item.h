// One entry of the notification-area icon's menu, as the window's tray icon shows it.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

struct TrayMenuItem {
  std::uint32_t id = 0;  // 0 for a separator
  std::wstring label;
  bool enabled = true;
  bool operator==(const TrayMenuItem&) const = default;
};

}  // namespace tvx
