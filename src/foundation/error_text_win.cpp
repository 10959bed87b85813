/*
 * Turns the calling thread's Win32 error state into an HRESULT, and an HRESULT into "0x%08X (%s)"
 * text, using the system message from FormatMessageW or "unknown" when the system has none.
 */
#include <windows.h>

#include "foundation/error_text.h"
#include "foundation/format.h"

namespace tvx {

std::uint32_t LastErrorHresult() {
  const DWORD error = GetLastError();
  return error == 0 ? 0x80004005u : HresultFromError(static_cast<std::int32_t>(error));
}

std::wstring ErrorText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the buffer, so it is released with
  // LocalFree even when no text was copied.
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  if (text.empty()) text = L"unknown";
  return FormatText(L"0x%08X (%s)", code, text);
}

}  // namespace tvx
