/*
 * Keeps a native overlay window for the headless host behind a private Window struct, so the
 * header needs no Windows types. StartAt creates and shows the window and stores it only once
 * creation succeeded. SetScreen, Render and WriteDump act on it only while it exists, and Stop,
 * which the destructor also runs, hides and drops it. Render drains the calling thread's message
 * queue, which holds this window's messages only when called on the thread that created it.
 * MonitorScreen maps a monitor index to its desktop rectangle.
 */
#include "host_overlay.h"

#include <windows.h>

#include "ui/overlay/overlay_window_win.h"
#include "media/screen_capture.h"

namespace tvx::cli {

struct HostOverlay::Window {
  OverlayWindow overlay;
};

HostOverlay::HostOverlay(OverlayOptions options, Print print)
    : options_(std::move(options)), print_(std::move(print)) {}
HostOverlay::~HostOverlay() { Stop(); }

bool HostOverlay::StartAt(const Rect& screen, std::wstring& error) {
  auto window = std::make_unique<Window>();
  if (!window->overlay.Create(GetModuleHandleW(nullptr), screen, error)) return false;
  window->overlay.SetVisible(true);
  window_ = std::move(window);
  return true;
}

void HostOverlay::SetScreen(const Rect& screen) {
  if (window_) window_->overlay.SetBounds(screen);
}

OverlayRenderOutcome HostOverlay::Render(const AnnotationSnapshot& snapshot, std::uint64_t nowMs) {
  if (!window_) return OverlayRenderOutcome::NotReady;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return window_->overlay.Render(snapshot, nowMs);
}

bool HostOverlay::WriteDump(const std::string& path, std::wstring& error) const {
  if (!window_) {
    error = L"No overlay surface.";
    return false;
  }
  return window_->overlay.SaveSurface(path, error);
}

void HostOverlay::Stop() {
  if (!window_) return;
  window_->overlay.SetVisible(false);
  window_.reset();
}

Rect MonitorScreen(std::uint32_t index) {
  for (const MonitorInfo& monitor : EnumerateMonitors()) {
    if (monitor.index == index) return monitor.desktopRect;
  }
  // An index that no monitor has falls back to the primary screen's size, placed at the origin.
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace tvx::cli
