// One share of this screen as the home window runs it: the engine and the sink that carries its
// events to the window thread, the overlay that shows the viewers' drawings while sharing, and the
// share panel's changes passed on to the engine. It reads and keeps the share settings it is given;
// saving them is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/server.h"
#include "settings/settings_model.h"
#include "ui/home/home_shell.h"
#include "ui/home/server_event_sink.h"

namespace tvx {

inline constexpr std::int64_t kOverlayRefreshMicros = 5000;

class ShareSession {
 public:
  // `settings` outlives the session. `poster` carries engine events to the window thread (null:
  // nobody listens); `overlay` may be null (no overlay). `nowMicros` paces the overlay's repaints.
  ShareSession(HomeSettings& settings, ServerDependencies deps, EventPoster* poster, HomeOverlay* overlay,
               std::function<std::int64_t()> nowMicros);
  ~ShareSession();
  ShareSession(const ShareSession&) = delete;
  ShareSession& operator=(const ShareSession&) = delete;

  // Routes the engine's events through the sink (once the window can take them).
  void Attach();
  // Starts the engine; the overlay moves over `screen` (when not empty) and shows. False with the
  // engine's reason in `error`, and then the overlay is left alone.
  bool Start(const ShareOptions& options, const Rect& screen, std::wstring& error);
  // Stops the engine; the overlay is cleared and hidden.
  void Stop();
  // The window is going: the engine stopped, the sink detached, the overlay torn down.
  void Teardown();
  bool running() const { return server_.running(); }

  // --- The overlay ---------------------------------------------------------------------------------
  // Paints it empty and hides it, so a later show starts without old drawings. Nothing when hidden.
  void ClearAndHideOverlay();
  // Shows it while sharing and paints the current drawings, at most once per 5 ms unless `force`.
  void RefreshOverlay(bool force);
  // Every drawing removed and the overlay repainted at once.
  void ClearDrawings();

  // --- Engine events that concern the share ------------------------------------------------------
  void OnStopped() { ClearAndHideOverlay(); }
  // The captured screens changed: the overlay follows the captured rectangle.
  void OnScreensChanged();
  // A burst of drawing changes: the next may be posted; the overlay repaints while sharing.
  void OnDrawingsChanged();

  // --- Share panel changes (the value in the settings has already changed) -----------------------
  void MaxViewersChanged();  // clamps it to 1..8
  void ScreenChanged(std::size_t monitorCount);  // clamps the index to the monitors
  void SharedScreensChanged(std::uint32_t mask);
  void PictureChanged();
  void PermissionsChanged();
  void LifetimeChanged();

  // Every 16 ms. While not sharing the overlay goes; while sharing it repaints, and picture
  // settings a viewer changed are copied into the settings (true: they changed, repaint).
  bool Tick();

  Server& server() { return server_; }
  const Server& server() const { return server_; }

 private:
  std::uint64_t AnnotationNowMs() const;

  HomeSettings& s_;
  std::function<std::uint64_t()> clockMs_;
  std::function<std::int64_t()> nowMicros_;
  HomeOverlay* overlay_;
  Server server_;
  ServerEventSink sink_;
  std::int64_t lastOverlayMicros_ = 0;
};

}  // namespace tvx
