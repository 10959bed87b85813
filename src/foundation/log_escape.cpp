#include "foundation/log_escape.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "foundation/code_points.h"

namespace tvx {
namespace {

constexpr wchar_t kHex[] = L"0123456789ABCDEF";

// Characters that would break a line, drive a terminal or reorder what a reader sees.
bool NeedsEscape(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || cp == U'\\') return true;
  if (cp >= 0x80 && cp <= 0x9F) return true;                // C1 controls (0x9B is a terminal's CSI)
  if (cp == 0x061C || cp == 0x200E || cp == 0x200F) return true;  // direction marks
  if (cp >= 0x2028 && cp <= 0x202E) return true;            // line/paragraph separators, embeddings, overrides
  if (cp >= 0x2066 && cp <= 0x2069) return true;            // direction isolates
  if (cp == 0xFEFF) return true;                            // an invisible byte-order mark
  return false;
}

bool IsCodePoint(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

void AppendHex(std::wstring& out, const wchar_t* prefix, std::uint32_t value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 15]);
}

// Appends one character, escaped when it must be; `cp` may be a lone surrogate or out of range.
void AppendShown(std::wstring& out, char32_t cp) {
  if (cp <= 0xFF && NeedsEscape(cp)) {
    AppendHex(out, L"\\x", cp, 2);
  } else if (NeedsEscape(cp) || (!IsCodePoint(cp) && cp <= 0xFFFF)) {
    AppendHex(out, L"\\u", cp, 4);
  } else if (!IsCodePoint(cp)) {
    AppendHex(out, L"\\U", cp, 8);
  } else {
    AppendCodePoint(out, cp);
  }
}

// Cuts at `maxChars` (whole escapes only) and marks the cut.
bool Full(std::wstring& out, std::size_t mark, std::size_t maxChars) {
  if (out.size() <= maxChars) return false;
  out.resize(mark);
  out += L"...";
  return true;
}

}  // namespace

std::wstring EscapeForLog(std::string_view bytes, std::size_t maxChars) {
  std::wstring out;
  out.reserve(std::min(bytes.size(), maxChars) + 3);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t mark = out.size();
    char32_t cp = 0;
    bool valid = false;
    const std::size_t used = ReadUtf8(s + i, bytes.size() - i, cp, valid);
    if (!valid) {
      AppendHex(out, L"\\x", s[i], 2);  // one byte at a time, so every invalid byte shows
      ++i;
    } else {
      AppendShown(out, cp);
      i += used;
    }
    if (Full(out, mark, maxChars)) break;
  }
  return out;
}

std::wstring EscapeForLog(std::wstring_view text, std::size_t maxChars) {
  std::wstring out;
  out.reserve(std::min(text.size(), maxChars) + 3);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t mark = out.size();
    char32_t cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    ++i;
    if constexpr (sizeof(wchar_t) == 2) {
      if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i]) - 0xDC00);
        ++i;
      }
    }
    AppendShown(out, cp);
    if (Full(out, mark, maxChars)) break;
  }
  return out;
}

}  // namespace tvx
