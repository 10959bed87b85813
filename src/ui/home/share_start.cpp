/*
 * Turns HomeSettings into ShareOptions when sharing starts. Each number is clamped into the range
 * the engine takes, the port text is parsed, and relay fields are filled only in relay mode with
 * both a server and an access code; otherwise they keep their defaults.
 */
#include "ui/home/share_start.h"

#include <algorithm>

#include "foundation/text.h"
#include "net/relay_messages.h"

namespace tvx {

std::uint32_t DrawingLifetimeMs(int index) {
  // An out-of-range index gives 0 ms, the same value as index 0.
  if (index < 0 || index >= static_cast<int>(kDrawingLifetimesMs.size())) return 0;
  return kDrawingLifetimesMs[static_cast<std::size_t>(index)];
}

std::uint16_t PortFromText(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  // One leading sign is accepted; a minus makes the whole result the lowest port.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Saturating at 100000 keeps value * 10 within uint32_t. "8080 x" reads 8080, and "9999999"
    // stops at 100000 and then clamps to 65535.
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(text[i] - L'0'), 100000);
  }
  if (negative) value = 0;
  // Text with no digits, or a negative number, gives 0, which clamps to 1.
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(value, 1, 65535));
}

ShareOptions BuildShareOptions(const HomeSettings& s, std::size_t monitorCount) {
  ShareOptions o;
  o.port = PortFromText(s.port);
  if (s.requireCode) o.code = WideToUtf8(s.code);
  // o.code is empty when no code is required or the code is blank, and then the share stays on the
  // local network.
  if (s.mode == 1 && !s.relayServer.empty() && !o.code.empty()) {
    o.relayServer = WideToUtf8(s.relayServer);
    o.relayPort = o.port;
    // Only the digits of the ID are sent, so grouping spaces in the stored ID do not reach the
    // engine.
    o.id = WideToUtf8(DigitsOnly(s.id));
    o.relaySecret = RelayOwnerSecretFromText(WideToUtf8(s.relaySecret));
  }
  o.quality = static_cast<std::uint8_t>(std::clamp(s.quality, 5, 100));
  o.frameRate = static_cast<std::uint8_t>(std::clamp(s.fps, 1, 75));
  o.halfResolution = s.halfResolution;
  o.compressColour = s.compressColour;
  // A monitor index outside the current list falls back to monitor 0.
  o.monitor = s.monitor >= 0 && static_cast<std::size_t>(s.monitor) < monitorCount
                  ? static_cast<std::uint32_t>(s.monitor)
                  : 0;
  o.allowedMonitors = static_cast<std::uint32_t>(s.allowedMonitors);
  o.maxViewers = std::clamp(s.maxViewers, 1, 8);
  o.drawingLifetime = DrawingLifetimeMs(s.drawingLifetime);
  o.allowRemoteControl = s.allowRemoteControl;
  o.shareClipboard = s.shareClipboard;
  o.shareAudio = s.shareAudio;
  o.allowPlaintext = s.allowPlaintext;
  return o;
}

}  // namespace tvx
