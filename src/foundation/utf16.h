// Building UTF-16 text one code point at a time, shared by the converters and the log's escaping.
#pragma once

#include <string>

namespace tvx {

// Appends one code point as UTF-16 (a surrogate pair above U+FFFF where wchar_t is 16 bits).
void AppendCodePoint(std::wstring& out, char32_t cp);

}  // namespace tvx
