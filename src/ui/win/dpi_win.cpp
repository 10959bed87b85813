/*
 * Looks up the per-monitor DPI calls of user32 at run time and falls back to the older system-wide
 * calls when a lookup fails or a call gives no answer.
 */
#include "ui/win/dpi_win.h"

namespace tvx::ui {
namespace {

// Resolves an export of the already loaded user32 by name. It yields null when the module or the
// export is absent, so every caller tests the pointer before calling it.
template <typename Fn>
Fn User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

void MakeDpiAware() {
  using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const Fn set = User32<Fn>("SetProcessDpiAwarenessContext");
  if (!set || !set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
}

UINT WindowDpi(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  // Looked up once per process through the function-local static, and later calls reuse the
  // pointer.
  static const Fn fn = User32<Fn>("GetDpiForWindow");
  if (fn) {
    const UINT dpi = fn(hwnd);
    // A zero answer falls through to the screen device context's DPI.
    if (dpi) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  // A non-positive answer from the device also yields 96.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

int MetricForDpi(int index, UINT dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn fn = User32<Fn>("GetSystemMetricsForDpi");
  return fn ? fn(index, dpi) : GetSystemMetrics(index);
}

bool AdjustForDpi(RECT& rect, DWORD style, UINT dpi) {
  using Fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const Fn fn = User32<Fn>("AdjustWindowRectExForDpi");
  if (fn && fn(&rect, style, FALSE, 0, dpi)) return true;
  return AdjustWindowRectEx(&rect, style, FALSE, 0) != 0;
}

}  // namespace tvx::ui
