// The program's own window messages, all from the WM_APP range and numbered in this one place so
// that no two windows or helpers pick the same number. Tests post some of them by number
// (0x8001 for the tray), so a number, once given, stays.
#pragma once

#include <windows.h>

namespace tvx {

// The notification-area icon's callback (to the home window): lParam's low word is the mouse or
// keyboard event.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// A viewer engine event for the remote window (the same number, another window): wParam the event,
// lParam a heap copy of its text that the window frees after handling.
inline constexpr UINT kClientEventMessage = WM_APP + 1;
// A host engine event for the home window: wParam the event number, lParam a heap copy of its
// text that the window frees after handling (0 for DrawingsChanged).
inline constexpr UINT kServerEventMessage = WM_APP + 2;
// Posted to the home window when the remote window is gone: the connect panel shows "Connect" again.
inline constexpr UINT kRemoteClosedMessage = WM_APP + 3;
// Another thread asks the window to draw again.
inline constexpr UINT kRepaintMessage = WM_APP + 4;
// Asks the home window to save its overlay's surface as overlay.bmp in the data folder, so that a
// check can see the viewers' drawings as they were painted.
inline constexpr UINT kSaveOverlayMessage = WM_APP + 5;
// The file dialog closed (to the window that opened it): lParam a heap std::vector<std::wstring>
// of the files picked (empty when cancelled) that the window frees after handling.
inline constexpr UINT kFilesPickedMessage = WM_APP + 6;

}  // namespace tvx
