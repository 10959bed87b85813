// Breaks a text into rows no wider than a width: at spaces where it can, inside a word too long
// for a row, and at every line feed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

// `measure` gives a piece's width; the result has at least one row (empty for an empty text).
std::vector<std::wstring> WrapText(std::wstring_view text, float width,
                                   const std::function<float(std::wstring_view)>& measure);

}  // namespace tvx
