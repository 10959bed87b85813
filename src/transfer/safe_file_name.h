// A name a peer offered, reduced to a plain file name that can only land in the folder it is
// written to, and that names an ordinary file there on every system.
#pragma once

#include <string>
#include <string_view>

namespace tvx {

inline constexpr std::size_t kSafeNameMaxUnits = 200;  // UTF-16 units

// The last path element only (after the last '\' or '/'); control characters, <>:"/\|?* and the
// characters that reverse text direction become '_'; trailing dots and spaces go; a reserved device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension, any case) gets a '_'
// before it; at most 200 UTF-16 units, the extension kept. Empty when nothing usable is left ("",
// ".", "..", a bare drive): such a name is refused.
std::wstring SafeFileName(std::wstring_view offered);

// True when the offered name would lead out of the folder it is meant for if taken as a path: an
// absolute path (also "C:\..."), or a ".." element. Plain senders offer plain names; such a name is refused.
bool NameLeavesFolder(std::wstring_view offered);

// "name (n).ext" for the n-th candidate (n >= 2) when "name.ext" is taken; `name` unchanged for n < 2.
std::wstring NumberedName(std::wstring_view name, unsigned n);

}  // namespace tvx
