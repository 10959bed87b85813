// Puts Unicode text on the clipboard of the Wine prefix it runs in, as a person copying text
// would, so the checks can see what the program does with a clipboard change.
// usage: tvx_set_clipboard TEXT
// Exit code 0 when the text is on the clipboard, 1 when the clipboard refused it, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: tvx_set_clipboard TEXT\n");
    return 2;
  }
  const std::size_t bytes = (std::wcslen(argv[1]) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return 1;
  void* target = GlobalLock(memory);
  std::memcpy(target, argv[1], bytes);
  GlobalUnlock(memory);
  // Another program may hold the clipboard for a moment: a few attempts.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
      CloseClipboard();
      if (!placed) GlobalFree(memory);
      return placed ? 0 : 1;
    }
    Sleep(50);
  }
  GlobalFree(memory);
  return 1;
}
