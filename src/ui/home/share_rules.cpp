/*
 * Computes the share panel's rule outcomes from plain values: which monitors the allowed-screens
 * bitmask shares, and when an access code must be switched on or made. New codes come from the
 * caller's makeCode, converted from UTF-8.
 */
#include "ui/home/share_rules.h"

#include <algorithm>

#include "foundation/format.h"
#include "foundation/text.h"

namespace tvx {

bool ScreenShared(std::uint32_t mask, std::size_t index) {
  // Indexes from 32 up have no bit, so they count as shared. Testing the index first also avoids a
  // shift by 32 or more, which is undefined.
  return index >= kMaxMaskedMonitors || (mask >> index & 1u) != 0;
}

ScreenToggle ToggleSharedScreen(std::uint32_t mask, std::size_t index, std::size_t monitorCount,
                                std::wstring_view label) {
  ScreenToggle result{mask, false, {}};
  if (index >= kMaxMaskedMonitors || index >= monitorCount) return result;
  const std::uint32_t bit = 1u << index;
  if ((mask & bit) != 0) {
    const std::size_t masked = std::min(monitorCount, kMaxMaskedMonitors);
    // This mask covers only monitors that exist: 3 monitors give 0b111. The 32 case is handled
    // apart because 1u << 32 is undefined.
    const std::uint32_t existing = masked >= 32 ? 0xFFFFFFFFu : (1u << masked) - 1u;
    // Example: mask 0b1010 with 3 monitors, clicking index 1. The bits of other existing monitors
    // are 0b1010 & 0b111 & ~0b10 = 0, so the click is refused; bit 3 belongs to no monitor.
    if ((mask & existing & ~bit) == 0) {
      result.status = L"At least one screen has to stay shared.";
      return result;
    }
    result.mask = mask & ~bit;
    result.status = FormatText(L"%s is no longer shared.", label);
  } else {
    result.mask = mask | bit;
    result.status = FormatText(L"%s is shared again.", label);
  }
  result.changed = true;
  return result;
}

void ApplyShareMode(HomeSettings& settings, int mode, const std::function<std::string()>& makeCode) {
  settings.mode = mode;
  // Leaving relay mode, or switching to it with the code already on, changes only the mode. An
  // existing code is never replaced.
  if (mode != 1 || settings.requireCode) return;
  settings.requireCode = true;
  if (settings.code.empty()) settings.code = Utf8ToWide(makeCode());
}

void ApplyRequireCode(HomeSettings& settings, const std::function<std::string()>& makeCode) {
  if (settings.requireCode && settings.code.empty()) settings.code = Utf8ToWide(makeCode());
}

}  // namespace tvx
