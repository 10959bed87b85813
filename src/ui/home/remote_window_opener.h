// How the home window opens the remote window without knowing it: the program's entry provides
// an opener, so the home and remote windows never include each other.
#pragma once

#include <cstdint>
#include <string>

namespace tvx {

class ClipboardWatcher;

// Where "Connect" goes: straight to an address and port, or through a relay to a nine-digit ID.
struct RemoteTarget {
  bool viaRelay = false;
  std::wstring address;  // direct: the other PC's address
  std::uint16_t port = 0;
  std::wstring relayServer;  // through a relay: the relay's address and the other PC's ID
  std::wstring peerId;
  std::wstring code;
};

class RemoteWindowOpener {
 public:
  virtual ~RemoteWindowOpener() = default;
  // Opens the remote window connecting to `target`; false with the reason in `error`.
  virtual bool Open(const RemoteTarget& target, std::wstring& error) = 0;
  virtual bool IsOpen() const = 0;
  virtual void BringToFront() = 0;
  // Asks the open window to close (it goes on its own thread, outside its painting).
  virtual void Close() = 0;
  // The open window's connection status ("Connecting...", the failure text, ...).
  virtual std::wstring StatusText() = 0;
  // The clipboard service the remote window puts the host's clipboard text through, so the change
  // that follows is known as the program's own and not sent back (null: none).
  virtual void UseClipboard(ClipboardWatcher* watcher) = 0;
  // This PC's clipboard has new text: the open remote window sends it to the host when its own
  // switch and the host's permission allow.
  virtual void OfferClipboardText(const std::wstring& text) = 0;
};

}  // namespace tvx
