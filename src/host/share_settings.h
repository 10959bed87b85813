// The settings of the running share. Every thread that needs one copies the whole record (or the
// field) under the lock, which guards only the record and is never held while anything else runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "host/share_options.h"

namespace tvx {

class ShareSettings {
 public:
  // Quality and frame rate kept within 5..100 and 1..75.
  static void ClampPicture(ShareOptions& options);

  void Reset(const ShareOptions& options);
  ShareOptions Get() const;

  void SetPicture(std::uint8_t quality, std::uint8_t frameRate, bool halfResolution, bool compressColour);
  struct PermissionChange {
    bool changed = false;
    bool controlEnded = false;  // control was allowed and no longer is
  };
  PermissionChange SetPermissions(bool allowControl, bool shareClipboard, bool shareAudio);
  // The permission bits viewers are told.
  std::uint8_t Permissions() const;
  bool ClipboardShared() const;
  bool AudioShared() const;

  // A new monitor index is also remembered as a change for TakeMonitorChange.
  void SetScreen(std::uint32_t index);
  bool TakeMonitorChange() { return monitorChange_.exchange(false); }
  void SetMaxViewers(std::int32_t maxViewers);
  void SetDrawingLifetime(std::uint32_t lifetimeMs);
  std::uint32_t DrawingLifetime() const;
  // False when the mask is the one already set; `shown` is the monitor shown now.
  bool SetAllowedMonitors(std::uint32_t mask, std::uint32_t& shown);
  std::uint32_t AllowedMonitors() const;

 private:
  mutable std::mutex lock_;
  ShareOptions options_;
  std::atomic<bool> monitorChange_{false};
};

}  // namespace tvx
