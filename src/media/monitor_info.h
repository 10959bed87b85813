#pragma once

#include <cstdint>
#include <string>

#include "foundation/rect.h"

namespace tvx {

// One monitor attached to the desktop.
struct MonitorInfo {
  uint32_t index = 0;         // position among attached outputs, adapters first
  uint32_t adapterIndex = 0;  // adapter in the factory's enumeration
  uint32_t outputIndex = 0;   // output on that adapter
  Rect desktopRect;           // virtual-desktop coordinates
  bool main = false;          // left and top are both 0
  uint8_t rotation = 0;       // quarter turns clockwise
  std::wstring deviceName;    // at most 32 characters
};

}  // namespace tvx
