// The overlay window as the home window's behaviour sees it.
#pragma once

#include <windows.h>

#include <string>

#include "ui/overlay/overlay_window_win.h"
#include "ui/home/home_shell.h"

namespace tvx {

// Every call passes through to the OverlayWindow only once Create has succeeded; before that, or
// after a failed Create, they do nothing, so the controller can call them unconditionally.
class WindowsHomeOverlay final : public HomeOverlay {
 public:
  // Creates the (hidden) window over `rect`; false with the reason in `error`.
  bool Create(HINSTANCE instance, const Rect& rect, std::wstring& error) {
    return window_.Create(instance, rect, error);
  }
  bool created() const { return window_.created(); }

  void Place(const Rect& desktopRect) override {
    if (window_.created()) window_.SetBounds(desktopRect);
  }
  void Show() override {
    if (window_.created()) window_.SetVisible(true);
  }
  void Hide() override {
    if (window_.created()) window_.SetVisible(false);
  }
  bool Shown() const override { return window_.created() && window_.visible(); }
  void Render(const AnnotationSnapshot& snapshot, std::uint64_t nowMs) override {
    if (window_.created()) window_.Render(snapshot, nowMs);
    // The time is kept even without a window, so Clear can render an empty snapshot at the last
    // frame's time instead of reading a clock.
    lastMs_ = nowMs;
  }
  void Clear() override {
    if (window_.created()) window_.Render(AnnotationSnapshot{}, lastMs_);
  }
  void Teardown() override { window_.Destroy(); }
  bool SaveSurface(const std::string& path, std::wstring& error) const {
    if (window_.created()) return window_.SaveSurface(path, error);
    // Without a window there is no surface to save, and this reason is returned instead.
    error = L"No overlay surface.";
    return false;
  }

 private:
  OverlayWindow window_;
  std::uint64_t lastMs_ = 0;
};

}  // namespace tvx
