// One line of a session's chat as both ends show it. Chat lives in memory only: nothing of it is
// ever written to disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

struct ChatLine {
  std::uint32_t sequence = 0;     // the host's stamp: every end shows lines in this order
  std::int64_t timeMicros = 0;    // host clock, Unix microseconds
  std::uint32_t senderId = 0;     // 0 the person at the host, else the viewer's session id
  std::wstring sender;
  std::wstring text;
  bool mine = false;              // sent from this end

  bool operator==(const ChatLine&) const = default;
};

// A message that may be sent: 1 to 4,096 UTF-16 units.
bool ValidChatText(std::wstring_view text);

}  // namespace tvx
