/*
 * Forwards engine events to the poster while holding a lock, so Detach cannot return while a post
 * is in progress. A burst of DrawingsChanged events collapses into one pending post.
 */
#include "ui/home/server_event_sink.h"

namespace tvx {

ServerEventHandler ServerEventSink::Handler() {
  return [this](ServerEvent event, const std::wstring& text) { Deliver(event, text); };
}

void ServerEventSink::Deliver(ServerEvent event, const std::wstring& text) {
  std::lock_guard lock(lock_);
  if (poster_ == nullptr) return;
  std::unique_ptr<std::wstring> copy;
  if (event == ServerEvent::DrawingsChanged) {
    // Only the first event of a burst posts, and it carries no text. A failed post clears the
    // flag, so the next event can try again.
    if (drawingsPending_.exchange(1) != 0) return;
    if (!poster_->Post(event, copy)) drawingsPending_.store(0);
    return;
  }
  copy = std::make_unique<std::wstring>(text);
  poster_->Post(event, copy);  // a failed post leaves the copy here, freed on return
}

void ServerEventSink::Detach() {
  std::lock_guard lock(lock_);
  poster_ = nullptr;
}

}  // namespace tvx
