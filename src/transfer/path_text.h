// Paths from and to the program's wide text, the same on every platform (UTF-8 in between, so a
// name in any script survives where wide text is not the system's path form).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/text.h"

namespace tvx {

inline std::filesystem::path PathFromWide(std::wstring_view text) {
  const std::string utf8 = WideToUtf8(text);
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::wstring WideFromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return Utf8ToWide(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

}  // namespace tvx
