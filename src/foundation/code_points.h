// Reading UTF-8 and writing UTF-16 one code point at a time, shared by the converters and the log's
// escaping so that both judge a byte sequence alike.
#pragma once

#include <cstddef>
#include <string>

namespace tvx {

// Appends one code point as UTF-16 (a surrogate pair above U+FFFF where wchar_t is 16 bits).
void AppendCodePoint(std::wstring& out, char32_t cp);

// Reads the UTF-8 sequence at s[0..n) (n >= 1) strictly: no overlong forms, no surrogates, nothing
// above U+10FFFF. Returns the bytes it covers and sets `valid`: a valid sequence sets `cp`; an
// invalid one covers its maximal invalid subpart (at least one byte), which the converters turn
// into one U+FFFD, as the Windows converter does.
std::size_t ReadUtf8(const unsigned char* s, std::size_t n, char32_t& cp, bool& valid);

}  // namespace tvx
