// The handlers of a viewer's pointer-channel messages: each decodes its message and passes it to
// the neighbour it belongs to. A payload that does not decode is ignored; the session goes on.
#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "foundation/log_limited.h"
#include "foundation/text.h"
#include "host/client_session.h"
#include "net/message_types.h"
#include "net/transfer_messages.h"

namespace tvx {

void ClientSession::HandlePointerMessage(std::uint16_t type, ByteSpan payload) {
  if (type == kChatSay) {
    HandleChatSay(payload);
    return;
  }
  // The pointer channel carries only the viewer's messages 0x02 .. 0x42; anything else is ignored.
  if (type < msg::kHeartbeat || type > msg::kSoundRequest) return;
  switch (type) {
    case msg::kHeartbeat: {
      Heartbeat heartbeat;
      if (!Decode(payload, heartbeat)) return;
      latencyMs_.store(heartbeat.latency);
      pointer_.Echo(heartbeat.tick);
      return;
    }
    case msg::kPictureRequest: {
      PictureRequest request;
      if (Decode(payload, request)) n_.picture.RequestPicture(request);
      return;
    }
    case msg::kFullPictureRequest:
      RequestFullRefresh();
      return;
    case msg::kClipboardText: {
      if (!n_.events.ClipboardShared()) return;
      ClipboardText clipboard;
      if (!Decode(payload, clipboard)) return;
      n_.events.Raise(ServerEvent::ClipboardReceived, Utf8ToWide(clipboard.utf8));
      return;
    }
    case msg::kSoundRequest:
      HandleSoundRequest(payload);
      return;
    case msg::kControlRequest:
      if (!n_.input.ControlAllowed()) n_.events.Raise(ServerEvent::ControlRequested, identity_.name);
      return;
    case msg::kViewerPointer:
    case msg::kDrawingFinished:
    case msg::kDrawingInProgress:
    case msg::kDrawingsEdit:
    case msg::kPointPing:
    case msg::kOverlayPreferences:
      HandleAnnotation(type, payload);
      return;
    case msg::kChooseMonitor:
      HandleChooseMonitor(payload);
      return;
    case msg::kControlMouse:
      HandleControlMouse(payload);
      return;
    case msg::kControlKey: {
      // Keys are not held back by the local mouse or another viewer's mouse: only by the permission.
      ControlKey key;
      if (Decode(payload, key)) n_.input.Key(key);
      return;
    }
    case msg::kControlText: {
      ControlText text;
      if (Decode(payload, text)) n_.input.Text(text);
      return;
    }
    case msg::kControlRelease:
      // Allowed even with control off: releasing can only end input, never start it.
      n_.input.ReleaseAll();
      return;
    default:
      return;
  }
}

void ClientSession::HandleSoundRequest(ByteSpan payload) {
  SoundRequest request;
  if (!Decode(payload, request)) return;
  wantsSound_.store(request.on);
  n_.sound.SoundWishChanged(*this, request.on);
  if (!request.on) pointer_.ClearSound();
}

void ClientSession::HandleAnnotation(std::uint16_t type, ByteSpan payload) {
  const AnnotationViewer viewer{identity_.id, identity_.colour, identity_.name};
  bool accepted = false;
  switch (type) {
    case msg::kViewerPointer: {
      ViewerPointer pointer;
      accepted = Decode(payload, pointer) && n_.annotations.Pointer(viewer, pointer);
      break;
    }
    case msg::kDrawingFinished:
    case msg::kDrawingInProgress: {
      DrawingRecord drawing;
      accepted = Decode(payload, drawing) && n_.annotations.Drawing(viewer, drawing, type == msg::kDrawingFinished);
      break;
    }
    case msg::kDrawingsEdit: {
      DrawingsEdit edit;
      accepted = Decode(payload, edit) && n_.annotations.Edit(viewer, edit);
      break;
    }
    case msg::kPointPing: {
      PointPing ping;
      accepted = Decode(payload, ping) && n_.annotations.Ping(viewer, ping);
      break;
    }
    case msg::kOverlayPreferences: {
      OverlayPreferences preferences;
      accepted = Decode(payload, preferences) && n_.annotations.ShowFlags(preferences);
      break;
    }
    default:
      return;
  }
  if (accepted) n_.events.Raise(ServerEvent::DrawingsChanged, {});
}

void ClientSession::HandleControlMouse(ByteSpan payload) {
  if (payload.size() < kControlMouseSize) return;
  ControlMouse mouse;
  // Decoding refuses a button above 4 but fills every field first; the arbiter sets such an event
  // aside itself and still tells the viewer who holds the mouse.
  Decode(payload, mouse);
  ControlStatus status;
  std::uint64_t now = 0;
  if (!n_.input.Mouse(identity_.id, mouse, status, now) || status.remainingMs == 0) return;
  PointerBusyNotice notice;
  notice.busyMs = status.remainingMs;
  notice.holder = status.holder;
  if (status.holder == kHeldByViewer) notice.holderName = WideToUtf8(n_.events.ViewerName(status.holderId));
  pointer_.Notice(notice, now);
}

void ClientSession::HandleChooseMonitor(ByteSpan payload) {
  ChooseMonitor choice;
  if (!Decode(payload, choice)) return;
  if (n_.picture.ChooseScreen(choice.index)) return;
  LogLimited(kLogWarning, L"%s asked for screen %d, which is not shared", EscapeForLog(identity_.name),
             static_cast<int>(choice.index));
  // The viewer's list is out of date: it gets the current one.
  picture_.MarkDue(false, true, false);
}

}  // namespace tvx
