// What one viewer's session needs from the rest of the host, as small interfaces: the engine wires
// its parts in, and a session's tests put fakes in their place.
#pragma once

#include <cstdint>
#include <string>

#include "host/control_arbiter.h"
#include "host/server_event.h"
#include "media/annotation_records.h"
#include "net/picture_messages.h"
#include "net/pointer_messages.h"
#include "transfer/file_channel.h"

namespace tvx {

class ClientSession;

// The shared picture: what a viewer is told when it arrives and what it may change.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The current screen with today's quality, frame rate and permissions.
  virtual ScreenDescription Description() const = 0;
  virtual MonitorList Monitors() const = 0;
  virtual std::uint8_t Permissions() const = 0;
  // The figures a heartbeat echo carries.
  virtual std::uint32_t Kbps() const = 0;
  virtual std::uint32_t TilesPerSecond() const = 0;
  // A viewer's wish for quality, frame rate and size; it applies to every viewer.
  virtual void RequestPicture(const PictureRequest& request) = 0;
  // Shows monitor `index` from the streaming loop's next turn; false when it is not shared.
  virtual bool ChooseScreen(std::uint32_t index) = 0;
};

// Remote input and who may drive it.
class InputGate {
 public:
  virtual ~InputGate() = default;
  virtual bool ControlAllowed() const = 0;
  virtual void Key(const ControlKey& key) = 0;
  virtual void Text(const ControlText& text) = 0;
  virtual void ReleaseAll() = 0;
  // A viewer's mouse event. False when control is off; otherwise `status` says who holds the mouse
  // (remainingMs 0: this viewer may use it) as of `nowMs`.
  virtual bool Mouse(std::uint32_t viewerId, const ControlMouse& mouse, ControlStatus& status,
                     std::uint64_t& nowMs) = 0;
  // Lets go of whatever this viewer held.
  virtual void ViewerLeft(std::uint32_t viewerId) = 0;
};

// The viewers' pointers and drawings on the host's overlay. Each call is true when the overlay
// changed.
class ViewerAnnotations {
 public:
  virtual ~ViewerAnnotations() = default;
  virtual bool Pointer(const AnnotationViewer& viewer, const ViewerPointer& pointer) = 0;
  virtual bool Drawing(const AnnotationViewer& viewer, const DrawingRecord& drawing, bool finished) = 0;
  virtual bool Edit(const AnnotationViewer& viewer, const DrawingsEdit& edit) = 0;
  virtual bool Ping(const AnnotationViewer& viewer, const PointPing& ping) = 0;
  virtual bool ShowFlags(const OverlayPreferences& preferences) = 0;
  virtual bool RemoveViewer(std::uint32_t viewerId) = 0;
};

// The host's sound.
class SoundFeed {
 public:
  virtual ~SoundFeed() = default;
  // The session's wish changed (its WantsSound() already says so): starts or stops the capture as
  // needed, and queues the format for a new listener of a capture that runs.
  virtual void SoundWishChanged(ClientSession& session, bool on) = 0;
};

// The engine's owner and what the engine as a whole knows.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;
  virtual void Raise(ServerEvent event, const std::wstring& text) = 0;
  virtual bool ClipboardShared() const = 0;
  // The name of viewer `id`; empty when it is gone.
  virtual std::wstring ViewerName(std::uint32_t id) const = 0;
};

// What the sessions with the extras share: the chat everyone sees and how a files channel is set up.
class ExtrasHub {
 public:
  virtual ~ExtrasHub() = default;
  // A chat message from this session's viewer, already checked (1 to 4,096 UTF-16 units).
  virtual void ChatSaid(ClientSession& session, const std::wstring& text) = 0;
  // The options of this session's files channel, made when it is first needed.
  virtual FileChannelOptions FileOptions(ClientSession& session) = 0;
};

}  // namespace tvx
