/*
 * Maps each ClientEvent to its enumerator's name as text.
 */
#include "viewer/client_event.h"

namespace tvx {

const char* ClientEventName(ClientEvent event) {
  switch (event) {
    case ClientEvent::Connecting: return "Connecting";
    case ClientEvent::Connected: return "Connected";
    case ClientEvent::Ended: return "Ended";
    case ClientEvent::EndedByHost: return "EndedByHost";
    case ClientEvent::Refused: return "Refused";
    case ClientEvent::ScreenChanged: return "ScreenChanged";
    case ClientEvent::Frame: return "Frame";
    case ClientEvent::PermissionsChanged: return "PermissionsChanged";
    case ClientEvent::Clipboard: return "Clipboard";
    case ClientEvent::Failed: return "Failed";
    case ClientEvent::Chat: return "Chat";
    case ClientEvent::Transfers: return "Transfers";
  }
  // Reached only for a value outside the enumerators, since the switch has no default, for example
  // static_cast<ClientEvent>(12).
  return "Unknown";
}

}  // namespace tvx
