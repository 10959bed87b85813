// Text from a peer (a relay ID, a viewer's name, a reason, an address it claims) made safe to put
// in a log line: nothing it holds can end the line, start a new one, move a terminal's cursor or
// colour its output, or turn text around when the log is read.
//
// Printable characters pass unchanged. Control characters (C0, DEL, C1), a backslash, and bytes
// that are not valid UTF-8 become "\xHH"; line and paragraph separators and the invisible
// direction marks and overrides become "\uHHHH". A long text is cut and ends in "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvx {

// Characters shown of one peer field; the log line has room for 1023.
inline constexpr std::size_t kLogFieldChars = 200;

// `bytes` as UTF-8 from the wire or a file; every invalid byte is shown as "\xHH".
std::wstring EscapeForLog(std::string_view bytes, std::size_t maxChars = kLogFieldChars);
// Already decoded text; an unpaired surrogate (or a value that is no code point) is shown as
// "\uHHHH" ("\UHHHHHHHH" above U+FFFF).
std::wstring EscapeForLog(std::wstring_view text, std::size_t maxChars = kLogFieldChars);

}  // namespace tvx
