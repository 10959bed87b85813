#include "transfer/chat_line.h"

#include "foundation/text.h"
#include "net/transfer_messages.h"

namespace tvx {

bool ValidChatText(std::wstring_view text) {
  // Counted in UTF-16 units on every platform, as the other end's limit is.
  const std::size_t units = WideToUtf16(text).size();
  return units >= 1 && units <= kChatMaxUnits;
}

}  // namespace tvx
