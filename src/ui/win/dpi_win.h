// DPI awareness and the DPI-aware system calls, looked up at run time: the per-monitor calls exist
// from Windows 10 (1607, 1703) on, and on Windows 8.1 the system DPI and the manifest apply.
#pragma once

#include <windows.h>

namespace tvx::ui {

// Asks for per-monitor awareness version 2 and falls back to system awareness where that is
// refused (Wine answers error 87), so the window still sees the real DPI. Call before any window.
void MakeDpiAware();

// The DPI of the window's monitor, else the system's, else 96.
UINT WindowDpi(HWND hwnd);

// GetSystemMetrics at `dpi`.
int MetricForDpi(int index, UINT dpi);

// Grows a client rectangle to the window rectangle of `style` (no menu, no extended style) at
// `dpi`; false when the system refused both calls and `rect` is unchanged.
bool AdjustForDpi(RECT& rect, DWORD style, UINT dpi);

}  // namespace tvx::ui
