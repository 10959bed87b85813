#include "host/remote_input.h"

#include <utility>

namespace tvx {

RemoteInput::RemoteInput(InputSink& sink, InputPlatform& platform, std::function<std::uint64_t()> clockMs)
    : clockMs_(std::move(clockMs)), injector_(sink, platform), arbiter_(injector_, platform) {}

void RemoteInput::SetControlAllowed(bool allowed) { allowed_.store(allowed); }

void RemoteInput::SetRegion(const Rect& rect) {
  std::lock_guard lock(lock_);
  injector_.SetRegion(rect);
}

void RemoteInput::Key(const ControlKey& key) {
  std::lock_guard lock(lock_);
  if (!ControlAllowed()) return;
  injector_.KeyEvent(key.virtualKey, key.scanCode, key.down, key.extended, static_cast<std::uint16_t>(key.character));
}

void RemoteInput::Text(const ControlText& text) {
  std::lock_guard lock(lock_);
  if (!ControlAllowed()) return;
  injector_.TextEvent(text.text);
}

void RemoteInput::ReleaseAll() {
  std::lock_guard lock(lock_);
  injector_.ReleaseAll();
}

bool RemoteInput::Mouse(std::uint32_t viewerId, const ControlMouse& mouse, ControlStatus& status,
                        std::uint64_t& nowMs) {
  std::lock_guard lock(lock_);
  if (!ControlAllowed()) return false;
  nowMs = clockMs_();
  status = arbiter_.OnMouse(viewerId, mouse, nowMs);
  return true;
}

void RemoteInput::ViewerLeft(std::uint32_t viewerId) {
  std::lock_guard lock(lock_);
  arbiter_.OnViewerLeft(viewerId);
}

}  // namespace tvx
