/*
 * Keeps the running share's options in one record behind one mutex: readers copy the whole record
 * or one field, and setters change fields in place. Quality and frame rate are clamped on every
 * write that touches them. A monitor switch is also flagged in an atomic outside the lock, set by
 * SetScreen and cleared by TakeMonitorChange, so the flag can be read without the lock.
 */
#include "host/share_settings.h"

#include <algorithm>

#include "net/message_types.h"

namespace tvx {

// Clamped as int before narrowing back, so quality 3 becomes 5, frame rate 0 becomes 1 and frame
// rate 200 becomes 75.
void ShareSettings::ClampPicture(ShareOptions& options) {
  options.quality = static_cast<std::uint8_t>(std::clamp<int>(options.quality, 5, 100));
  options.frameRate = static_cast<std::uint8_t>(std::clamp<int>(options.frameRate, 1, 75));
}

void ShareSettings::Reset(const ShareOptions& options) {
  {
    std::lock_guard lock(lock_);
    options_ = options;
    ClampPicture(options_);
  }
  // Clears any switch flagged during an earlier share, so the new share's first TakeMonitorChange
  // returns false.
  monitorChange_.store(false);
}

ShareOptions ShareSettings::Get() const {
  std::lock_guard lock(lock_);
  return options_;
}

void ShareSettings::SetPicture(std::uint8_t quality, std::uint8_t frameRate, bool halfResolution,
                               bool compressColour) {
  std::lock_guard lock(lock_);
  options_.quality = quality;
  options_.frameRate = frameRate;
  ClampPicture(options_);
  options_.halfResolution = halfResolution;
  options_.compressColour = compressColour;
}

ShareSettings::PermissionChange ShareSettings::SetPermissions(bool allowControl, bool shareClipboard,
                                                              bool shareAudio) {
  PermissionChange change;
  std::lock_guard lock(lock_);
  // Nothing changes here, so `changed` stays false and callers can skip telling the viewers.
  if (options_.allowRemoteControl == allowControl && options_.shareClipboard == shareClipboard &&
      options_.shareAudio == shareAudio) {
    return change;
  }
  change.changed = true;
  // True only for a switch from on to off; off to off, or off to on, leaves it false.
  change.controlEnded = options_.allowRemoteControl && !allowControl;
  options_.allowRemoteControl = allowControl;
  options_.shareClipboard = shareClipboard;
  options_.shareAudio = shareAudio;
  return change;
}

std::uint8_t ShareSettings::Permissions() const {
  std::lock_guard lock(lock_);
  std::uint8_t bits = 0;
  if (options_.allowRemoteControl) bits |= kPermitControl;
  if (options_.shareClipboard) bits |= kPermitClipboard;
  if (options_.shareAudio) bits |= kPermitSound;
  return bits;
}

bool ShareSettings::ClipboardShared() const {
  std::lock_guard lock(lock_);
  return options_.shareClipboard;
}

bool ShareSettings::AudioShared() const {
  std::lock_guard lock(lock_);
  return options_.shareAudio;
}

void ShareSettings::SetScreen(std::uint32_t index) {
  std::lock_guard lock(lock_);
  // Choosing the monitor already shown leaves the flag unset.
  if (options_.monitor == index) return;
  options_.monitor = index;
  monitorChange_.store(true);
}

void ShareSettings::SetMaxViewers(std::int32_t maxViewers) {
  std::lock_guard lock(lock_);
  // For example, 0 becomes 1 and 12 becomes 8.
  options_.maxViewers = std::clamp<std::int32_t>(maxViewers, 1, 8);
}

void ShareSettings::SetDrawingLifetime(std::uint32_t lifetimeMs) {
  std::lock_guard lock(lock_);
  options_.drawingLifetime = lifetimeMs;
}

std::uint32_t ShareSettings::DrawingLifetime() const {
  std::lock_guard lock(lock_);
  return options_.drawingLifetime;
}

bool ShareSettings::SetAllowedMonitors(std::uint32_t mask, std::uint32_t& shown) {
  std::lock_guard lock(lock_);
  if (options_.allowedMonitors == mask) return false;
  options_.allowedMonitors = mask;
  // `shown` is written only when the mask changed. It is the current monitor, which may not be in
  // the new mask; this method does not check that.
  shown = options_.monitor;
  return true;
}

std::uint32_t ShareSettings::AllowedMonitors() const {
  std::lock_guard lock(lock_);
  return options_.allowedMonitors;
}

}  // namespace tvx
