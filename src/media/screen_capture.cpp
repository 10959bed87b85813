/*
 * Drives a CaptureSource through open, duplicate, acquire and close, and keeps a TileGrid
 * framebuffer and its set of changed tiles current. Open picks the monitor. When duplication is
 * reported as not implemented or unsupported, Open switches once to the fallback source.
 * StartDuplication creates the duplication and the staging texture and resets the grid.
 * AcquireFrame marks tiles from the move and dirty rectangles, copies the frame to staging, maps
 * it, copies the changed bands into the framebuffer and hashes them; if the set is empty after
 * hashing, the frame counts as Idle. A held frame is released before each acquire, each
 * duplication rebuild and each close.
 */
#include "media/screen_capture.h"

#include <utility>

#include "foundation/error_text.h"
#include "foundation/log.h"

namespace tvx {

namespace {

// Only these two codes make Open switch sources; any other failure keeps the current source.
bool MeansNoDuplication(std::uint32_t code) {
  return code == capture_code::kNotImplemented || code == capture_code::kUnsupported;
}

// Codes without their own text get the generic error text.
std::wstring DuplicateErrorText(std::uint32_t code) {
  switch (code) {
    case capture_code::kNotCurrentlyAvailable:
      return L"Windows allows only four screen-capture apps at once. Close one and retry.";
    case capture_code::kAccessDenied:
      return L"Blocked while the secure desktop is up (UAC prompt or lock screen).";
    default:
      return L"DuplicateOutput failed: " + ErrorText(code);
  }
}

}  // namespace

ScreenCapture::ScreenCapture(std::unique_ptr<CaptureSource> source, CaptureSourceFactory fallback)
    : source_(std::move(source)), fallback_(std::move(fallback)) {}

ScreenCapture::~ScreenCapture() { Close(); }

// The factory is cleared before its result is checked, so it is tried at most once, even when it
// returns null or the replacement also fails to open. The first source's error is cleared only
// after a replacement exists.
bool ScreenCapture::Open(std::uint32_t monitorIndex, std::wstring& error) {
  if (OpenWithCurrentSource(monitorIndex, error)) return true;
  if (!MeansNoDuplication(lastDuplicateCode_) || !fallback_) return false;
  // This machine cannot duplicate at all (remote session, basic display driver, emulation):
  // switch for good to the fallback source.
  std::unique_ptr<CaptureSource> replacement = fallback_();
  fallback_ = nullptr;
  if (!replacement) return false;
  Log(kLogWarning, L"Desktop duplication unavailable (%s) - falling back to %s", error, replacement->Name());
  source_ = std::move(replacement);
  error.clear();
  return OpenWithCurrentSource(monitorIndex, error);
}

// Close runs first and resets every flag and the grid, so a failed open leaves nothing half open.
// lastDuplicateCode_ is zeroed so that Open's fallback check sees only this attempt's Duplicate
// result.
bool ScreenCapture::OpenWithCurrentSource(std::uint32_t monitorIndex, std::wstring& error) {
  Close();
  lastDuplicateCode_ = 0;
  if (!source_) {
    error = L"No attached monitors found.";
    return false;
  }
  const std::vector<MonitorInfo> monitors = source_->Monitors();
  if (monitors.empty()) {
    error = L"No attached monitors found.";
    return false;
  }
  // `chosen` points into the local vector, so its fields are copied out before the vector goes
  // away.
  const MonitorInfo* chosen = &monitors.front();
  for (const MonitorInfo& m : monitors) {
    if (m.index == monitorIndex) {
      chosen = &m;
      break;
    }
  }
  monitorIndex_ = chosen->index;
  adapterIndex_ = chosen->adapterIndex;
  outputIndex_ = chosen->outputIndex;
  desktopRect_ = chosen->desktopRect;
  // Either step fills error; Close undoes whatever the other step left.
  if (!OpenDevice(*chosen, error) || !StartDuplication(error)) {
    Close();
    return false;
  }
  // The source is logged only when its name differs from the last one logged, so reopening the
  // same source stays quiet.
  if (loggedSource_ != source_->Name()) {
    loggedSource_ = source_->Name();
    Log(kLogInfo, L"Screen capture through %s", loggedSource_);
  }
  return true;
}

bool ScreenCapture::OpenDevice(const MonitorInfo& monitor, std::wstring& error) {
  if (!source_) return false;
  return source_->OpenDevice(monitor, error);
}

void ScreenCapture::ReleaseHeldFrame() {
  if (frameHeld_) {
    source_->ReleaseFrame();
    frameHeld_ = false;
  }
}

// The old duplication is released and the flags are cleared before trying again, so a failure part
// way leaves IsOpen false. The Duplicate code is kept for Open's fallback check.
bool ScreenCapture::StartDuplication(std::wstring& error) {
  if (!source_) return false;
  ReleaseHeldFrame();
  source_->ReleaseDuplication();
  duplicating_ = false;
  stagingReady_ = false;

  CaptureMode mode;
  const std::uint32_t code = source_->Duplicate(mode);
  lastDuplicateCode_ = code;
  if (code != capture_code::kOk) {
    error = DuplicateErrorText(code);
    return false;
  }
  duplicating_ = true;
  rotation_ = mode.rotation;
  desktopRect_ = mode.desktopRect;

  // Reset sizes the grid to the new mode. Its framebuffer holds nothing valid until a frame is
  // copied, so a full refresh is owed.
  grid_.Reset(mode.width, mode.height);
  fullRefreshPending_ = true;
  framebufferValid_ = false;

  stagingValid_ = false;
  const std::uint32_t stagingCode = source_->CreateStaging(mode.width, mode.height);
  // If the staging texture cannot be made, the new duplication is dropped and the grid cleared, so
  // nothing is left open.
  if (stagingCode != capture_code::kOk) {
    error = L"Staging texture creation failed: " + ErrorText(stagingCode);
    source_->ReleaseDuplication();
    duplicating_ = false;
    grid_.Clear();
    return false;
  }
  stagingReady_ = true;
  Log(kLogInfo, L"Duplicating %ux%u (rot %u), %ux%u tiles of %u px", grid_.width(), grid_.height(), rotation_,
      grid_.tilesX(), grid_.tilesY(), grid_.tileSize());
  return true;
}

CaptureResult ScreenCapture::AcquireFrame(std::uint32_t timeoutMs) {
  if (!source_ || !duplicating_ || !stagingReady_) return CaptureResult::DeviceLost;
  ReleaseHeldFrame();

  FrameInfo info;
  const std::uint32_t code = source_->AcquireFrame(timeoutMs, info);
  switch (code) {
    case capture_code::kOk:
      break;
    // With a full refresh owed and a framebuffer already filled, a timeout reports every tile of
    // the framebuffer as changed, with no new frame.
    case capture_code::kWaitTimeout:
      if (fullRefreshPending_ && framebufferValid_) {
        grid_.MarkAllChangedAndForgetHashes();
        fullRefreshPending_ = false;
        grid_.HashChangedTiles();
        return CaptureResult::Changed;
      }
      return CaptureResult::Idle;
    case capture_code::kAccessLost:
    // After a display change, the whole monitor is reopened, and Open may also switch sources.
    // Otherwise only the duplication is rebuilt. Either kind of failure is reported as Deferred so
    // the caller tries again.
    case capture_code::kInvalidCall: {
      std::wstring error;
      if (source_->DisplayConfigurationStale()) {
        if (Open(monitorIndex_, error)) {
          Log(kLogInfo, L"Displays changed - capture reopened at %ux%u", grid_.width(), grid_.height());
          return CaptureResult::Reopened;
        }
        Log(kLogWarning, L"Reopen after a display change deferred: %s", error);
        return CaptureResult::Deferred;
      }
      if (StartDuplication(error)) {
        Log(kLogInfo, L"Duplication rebuilt after ACCESS_LOST");
        return CaptureResult::Reopened;
      }
      Log(kLogWarning, L"Duplication rebuild deferred: %s", error);
      return CaptureResult::Deferred;
    }
    case capture_code::kDeviceRemoved:
    case capture_code::kDeviceReset:
      Log(kLogError, L"Graphics device lost - full reopen needed");
      return CaptureResult::DeviceLost;
    default:
      Log(kLogWarning, L"AcquireNextFrame: %s", ErrorText(code));
      return CaptureResult::Deferred;
  }

  // The previous frame's marks and moves are dropped before this frame's are added.
  frameHeld_ = true;
  grid_.ClearChanged();
  moves_.clear();
  if (info.newImage) {
    // A metadata size of zero means there is no move or dirty list to read, so every tile is
    // marked.
    if (info.metadataSize == 0) {
      grid_.MarkAllChanged();
    } else {
      // A failed fetch counts as an empty list: the rolling refresh heals what it missed.
      if (!source_->MoveRects(moves_)) moves_.clear();
      if (!source_->DirtyRects(dirty_)) dirty_.clear();
      // Both the destination and the source area of each move are marked. The source's far edge is
      // computed in 64 bits so adding the width cannot wrap.
      for (const MoveRect& m : moves_) {
        const Rect& d = m.destination;
        grid_.MarkRectChanged(d.left, d.top, d.right, d.bottom);
        grid_.MarkRectChanged(m.sourceX, m.sourceY, static_cast<std::int64_t>(m.sourceX) + d.Width(),
                              static_cast<std::int64_t>(m.sourceY) + d.Height());
      }
      for (const Rect& d : dirty_) grid_.MarkRectChanged(d.left, d.top, d.right, d.bottom);
    }
    // If the copy fails, stagingValid_ keeps its old value, so an earlier staging image can still
    // be read.
    if (source_->CopyFrameToStaging()) stagingValid_ = true;
  }
  // The frame is released before mapping; from here on only the staging copy is read.
  ReleaseHeldFrame();
  // No frame has reached staging yet, so there is nothing to copy into the framebuffer.
  if (!stagingValid_) {
    grid_.ClearChanged();
    return CaptureResult::Idle;
  }

  // A pending full refresh takes the place of the rolling refresh. The rolling refresh runs only
  // on frames that brought a new image.
  if (fullRefreshPending_) {
    grid_.MarkAllChangedAndForgetHashes();
    fullRefreshPending_ = false;
  } else if (info.newImage && rollingRefresh_) {
    grid_.RollingRefresh();
  }
  if (grid_.changed().none()) return CaptureResult::Idle;

  const std::uint8_t* image = nullptr;
  std::uint32_t pitch = 0;
  const std::uint32_t mapCode = source_->MapStaging(image, pitch);
  // An unmap is owed only when the map itself succeeded. A failed or narrow map clears the marks
  // and defers.
  if (mapCode != capture_code::kOk || image == nullptr || pitch < grid_.stride()) {
    // A mapping too narrow for the image would make the copy read past it.
    if (mapCode == capture_code::kOk) source_->UnmapStaging();
    Log(kLogWarning, L"Map staging failed: %s", ErrorText(mapCode != capture_code::kOk ? mapCode : capture_code::kFail));
    grid_.ClearChanged();
    return CaptureResult::Deferred;
  }
  // Only bands holding changed tiles are copied, and the texture is unmapped right after.
  grid_.CopyChangedBands(image, pitch);
  source_->UnmapStaging();
  framebufferValid_ = true;

  // After hashing, the set may be empty, and then the frame is reported as Idle.
  grid_.HashChangedTiles();
  return grid_.changed().any() ? CaptureResult::Changed : CaptureResult::Idle;
}

// Called by the destructor and at the start of each open. Without a source, only the flags and the
// grid are reset.
void ScreenCapture::Close() {
  if (source_) {
    ReleaseHeldFrame();
    source_->Close();
  }
  frameHeld_ = false;
  duplicating_ = false;
  stagingReady_ = false;
  stagingValid_ = false;
  framebufferValid_ = false;
  grid_.Clear();
}

}  // namespace tvx
