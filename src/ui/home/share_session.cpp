/*
 * Owns the engine and its event sink for one share, and mirrors edited share settings into the
 * engine. The window calls Attach, then Start and Stop. Panel change methods forward a settings
 * field already edited, event handlers react to posted engine events, and Tick polls. The overlay
 * is painted from the engine's annotation store, paced by nowMicros_, with expiry measured in
 * clockMs_ time.
 */
#include "ui/home/share_session.h"

#include <algorithm>

#include "foundation/clock.h"
#include "ui/home/share_start.h"
#include "ui/home/share_texts.h"

namespace tvx {

ShareSession::ShareSession(HomeSettings& settings, ServerDependencies deps, EventPoster* poster,
                           HomeOverlay* overlay, std::function<std::int64_t()> nowMicros)
    : s_(settings),
      clockMs_(deps.clockMs),
      nowMicros_(nowMicros ? std::move(nowMicros) : std::function<std::int64_t()>(NowMicros)),
      overlay_(overlay),
      server_(std::move(deps)),
      sink_(poster) {}

ShareSession::~ShareSession() {
  // The engine stops first so no new events start. Detach then waits out a delivery in progress
  // and blocks later ones.
  server_.Stop();
  sink_.Detach();
}

void ShareSession::Attach() { server_.SetEventHandler(sink_.Handler()); }

bool ShareSession::Start(const ShareOptions& options, const Rect& screen, std::wstring& error) {
  if (!server_.Start(options, error)) return false;
  if (overlay_ != nullptr) {
    // An empty rectangle keeps the overlay where it already is.
    if (!screen.Empty()) overlay_->Place(screen);
    if (!overlay_->Shown()) overlay_->Show();
  }
  return true;
}

void ShareSession::Stop() {
  server_.Stop();
  ClearAndHideOverlay();
}

void ShareSession::Teardown() {
  server_.Stop();
  sink_.Detach();
  if (overlay_ != nullptr) overlay_->Teardown();
}

// --- The overlay -----------------------------------------------------------------------------------

void ShareSession::ClearAndHideOverlay() {
  if (overlay_ == nullptr || !overlay_->Shown()) return;
  overlay_->Clear();
  overlay_->Hide();
}

std::uint64_t ShareSession::AnnotationNowMs() const {
  // Annotation times use the injected millisecond clock when one is given, otherwise NowMicros /
  // 1000. For example, 12,345,678 µs becomes 12,345 ms.
  return clockMs_ ? clockMs_() : static_cast<std::uint64_t>(NowMicros() / 1000);
}

void ShareSession::RefreshOverlay(bool force) {
  if (overlay_ == nullptr) return;
  if (!overlay_->Shown() && running()) overlay_->Show();
  const std::int64_t now = nowMicros_();
  // At 5000 µs, a call 3 ms after the last paint is skipped unless forced. lastOverlayMicros_
  // starts at 0, so the first call paints.
  if (!force && now - lastOverlayMicros_ < kOverlayRefreshMicros) return;
  lastOverlayMicros_ = now;
  AnnotationStore& store = server_.annotations();
  const std::uint64_t nowMs = AnnotationNowMs();
  // Expired drawings are removed before the snapshot, so faded strokes are never painted.
  store.Expire(nowMs);
  overlay_->Render(store.Snapshot(nowMs), nowMs);
}

void ShareSession::ClearDrawings() {
  server_.annotations().Clear();
  RefreshOverlay(true);
}

// --- Engine events ---------------------------------------------------------------------------------

void ShareSession::OnScreensChanged() {
  const Rect rect = server_.CaptureRect();
  if (overlay_ != nullptr && !rect.Empty()) overlay_->Place(rect);
}

void ShareSession::OnDrawingsChanged() {
  // The flag is reset before painting, so a drawing change that arrives during the repaint is
  // posted again and not lost.
  sink_.DrawingsHandled();
  if (running()) RefreshOverlay(false);
}

// --- Share panel changes ---------------------------------------------------------------------------

void ShareSession::MaxViewersChanged() {
  // The clamped value goes back into the settings, so the panel and the engine agree.
  s_.maxViewers = std::clamp(s_.maxViewers, 1, 8);
  server_.SetMaxViewers(s_.maxViewers);
}

void ShareSession::ScreenChanged(std::size_t monitorCount) {
  // The index is clamped into the monitor list first: 3 monitors and index 5 give 2, and an empty
  // list gives 0.
  s_.monitor = ClampIndex(s_.monitor, monitorCount);
  server_.SetScreen(static_cast<std::uint32_t>(s_.monitor));
}

void ShareSession::SharedScreensChanged(std::uint32_t mask) {
  s_.allowedMonitors = static_cast<int>(mask);
  server_.SetSharedScreens(mask);
}

void ShareSession::PictureChanged() {
  // These clamps are the same ones BuildShareOptions applies when sharing starts.
  server_.SetPicture(static_cast<std::uint8_t>(std::clamp(s_.quality, 5, 100)),
                     static_cast<std::uint8_t>(std::clamp(s_.fps, 1, 75)), s_.halfResolution, s_.compressColour);
}

void ShareSession::PermissionsChanged() {
  server_.SetPermissions(s_.allowRemoteControl, s_.shareClipboard, s_.shareAudio);
  server_.annotations().ApplyShowFlags(s_.showPointer, s_.showDrawings);
}

void ShareSession::LifetimeChanged() { server_.SetDrawingLifetime(DrawingLifetimeMs(s_.drawingLifetime)); }

// --- Tick ------------------------------------------------------------------------------------------

bool ShareSession::Tick() {
  if (!running()) {
    ClearAndHideOverlay();
    return false;
  }
  RefreshOverlay(false);
  // A viewer's picture request may have changed the engine's picture settings.
  const ShareOptions engine = server_.Options();
  // A viewer's request may have changed the engine's picture, so its values are compared with the
  // settings.
  if (engine.quality == s_.quality && engine.frameRate == s_.fps && engine.halfResolution == s_.halfResolution &&
      engine.compressColour == s_.compressColour) {
    return false;
  }
  // The engine's values are copied into the settings so the sliders show them. This does not call
  // PictureChanged, since the engine already has them.
  s_.quality = engine.quality;
  s_.fps = engine.frameRate;
  s_.halfResolution = engine.halfResolution;
  s_.compressColour = engine.compressColour;
  return true;
}

}  // namespace tvx
