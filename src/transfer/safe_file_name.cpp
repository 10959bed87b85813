#include "transfer/safe_file_name.h"

#include <algorithm>
#include <array>

#include "foundation/format.h"
#include "foundation/text.h"

namespace tvx {
namespace {

// Long extensions are no extension: keeping a 150-character one would leave no room for the name.
constexpr std::size_t kMaxKeptExtension = 32;

bool Forbidden(wchar_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case L'<': case L'>': case L':': case L'"': case L'/': case L'\\': case L'|': case L'?': case L'*':
      return true;
    default:
      break;
  }
  // Direction overrides and isolates make "report\u202Etxt.exe" read as "reportexe.txt".
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool ReservedDevice(std::wstring_view name) {
  // Windows takes the part before the first dot, trailing spaces ignored, as the device's name.
  std::wstring base(name.substr(0, std::min(name.find(L'.'), name.size())));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), Upper);
  static const std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t digit = base[3];
  // The superscript digits count as well: Windows maps them to the same ports.
  return (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// Only where wide text is UTF-32 can one character lie beyond the basic plane.
template <class Char>
bool OutsideBasicPlane(Char c) {
  if constexpr (sizeof(Char) == 4) {
    return static_cast<std::uint32_t>(c) > 0xFFFFu;
  } else {
    return false;
  }
}

std::size_t Utf16Units(std::wstring_view text) { return WideToUtf16(text).size(); }

// The longest start of `text` within `units` UTF-16 units, never splitting a character.
std::wstring CutToUnits(std::wstring_view text, std::size_t units) {
  std::wstring out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t width = 1;
    std::size_t take = 1;
    if (OutsideBasicPlane(text[i])) {
      width = 2;  // one UTF-32 character that is a surrogate pair in UTF-16
    } else if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      width = take = 2;  // a pair where wide text is UTF-16
    }
    if (used + width > units) break;
    out.append(text.substr(i, take));
    used += width;
    i += take - 1;
  }
  return out;
}

void TrimTrailingDotsAndSpaces(std::wstring& text) {
  while (!text.empty() && (text.back() == L'.' || text.back() == L' ')) text.pop_back();
}

// The position of the extension's dot, or npos: a leading dot (".profile") starts no extension.
std::size_t ExtensionDot(std::wstring_view name) {
  const std::size_t dot = name.rfind(L'.');
  return dot == 0 || dot == std::wstring_view::npos ? std::wstring_view::npos : dot;
}

}  // namespace

std::wstring SafeFileName(std::wstring_view offered) {
  const std::size_t slash = offered.find_last_of(L"\\/");
  std::wstring name(slash == std::wstring_view::npos ? offered : offered.substr(slash + 1));
  // A bare drive ("C:") names no file at all.
  if (name.size() == 2 && name[1] == L':' && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'))) {
    return L"";
  }
  std::replace_if(name.begin(), name.end(), Forbidden, L'_');
  TrimTrailingDotsAndSpaces(name);
  if (name.empty()) return L"";
  if (ReservedDevice(name)) name.insert(name.begin(), L'_');

  if (Utf16Units(name) > kSafeNameMaxUnits) {
    std::size_t dot = ExtensionDot(name);
    if (dot != std::wstring::npos && Utf16Units(std::wstring_view(name).substr(dot)) > kMaxKeptExtension) {
      dot = std::wstring::npos;
    }
    const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
    std::wstring stem = CutToUnits(std::wstring_view(name).substr(0, std::min(dot, name.size())),
                                   kSafeNameMaxUnits - Utf16Units(extension));
    if (extension.empty()) TrimTrailingDotsAndSpaces(stem);
    name = stem + extension;
  }
  return name;
}

bool NameLeavesFolder(std::wstring_view offered) {
  if (offered.empty()) return false;
  if (offered.front() == L'/' || offered.front() == L'\\') return true;
  if (offered.size() >= 3 && offered[1] == L':' && (offered[2] == L'\\' || offered[2] == L'/')) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = offered.find_first_of(L"\\/", start);
    const std::wstring_view element = offered.substr(start, end == std::wstring_view::npos ? end : end - start);
    // Windows ignores trailing dots and spaces, so ".. " and "..." climb as ".." does.
    if (element.size() >= 2 && element.find_first_not_of(L". ") == std::wstring_view::npos && element[0] == L'.' &&
        element[1] == L'.') {
      return true;
    }
    if (end == std::wstring_view::npos) return false;
    start = end + 1;
  }
}

std::wstring NumberedName(std::wstring_view name, unsigned n) {
  if (n < 2) return std::wstring(name);
  const std::size_t dot = ExtensionDot(name);
  const std::wstring_view stem = name.substr(0, std::min(dot, name.size()));
  const std::wstring_view extension = dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot);
  return FormatText(L"%s (%u)%s", stem, n, extension);
}

}  // namespace tvx
