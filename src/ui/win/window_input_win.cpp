/*
 * Maps each mouse and keyboard message onto the fields of InputState and reports in an
 * InputMessageResult what the window must do about capture, leave tracking and default processing.
 * Pointer positions come from lParam in client pixels, except for wheel messages, which are
 * shifted by client_origin. This function only sets the press, release and double-click flags, so
 * they accumulate across messages until the state's owner clears them. Any message not listed
 * leaves the state untouched and returns with handled false.
 */
#include "ui/win/window_input_win.h"

#include <windowsx.h>

#include <cstdint>

namespace tvx::ui {
namespace {

void MouseAt(InputState& input, LPARAM lparam) {
  input.mouse_x = static_cast<float>(GET_X_LPARAM(lparam));
  input.mouse_y = static_cast<float>(GET_Y_LPARAM(lparam));
  // Any client-area mouse message proves the pointer is inside, which undoes the -1 position that
  // WM_MOUSELEAVE leaves.
  input.inside = true;
}

// The wheel messages carry the pointer in screen pixels.
void MouseAtScreen(InputState& input, LPARAM lparam, POINT client_origin) {
  // Screen minus client origin: a wheel at screen x 500 over a client area starting at 300 gives
  // mouse_x 200. It leaves inside unchanged.
  input.mouse_x = static_cast<float>(GET_X_LPARAM(lparam) - client_origin.x);
  input.mouse_y = static_cast<float>(GET_Y_LPARAM(lparam) - client_origin.y);
}

KeyEvent Key(InputState& input, WPARAM wparam) {
  // The high bit of GetKeyState means the key is down at the time this message was generated.
  input.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  input.ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  return {static_cast<std::uint32_t>(wparam), input.ctrl, input.shift};
}

}  // namespace

InputMessageResult ApplyInputMessage(InputState& input, UINT message, WPARAM wparam, LPARAM lparam,
                                     POINT client_origin) {
  InputMessageResult r;
  r.handled = true;
  switch (message) {
    case WM_MOUSEMOVE:
      MouseAt(input, lparam);
      r.track_leave = true;
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      MouseAt(input, lparam);
      // OR keeps a double click seen earlier until the flag is cleared, so a following
      // WM_LBUTTONDOWN in the same batch cannot hide it.
      input.double_click = input.double_click || message == WM_LBUTTONDBLCLK;
      input.button_down = true;
      input.pressed = true;
      // The press position is kept apart from mouse_x and mouse_y, which later moves overwrite.
      input.press_x = input.mouse_x;
      input.press_y = input.mouse_y;
      r.capture = true;
      break;
    case WM_LBUTTONUP:
      MouseAt(input, lparam);
      input.button_down = false;
      input.released = true;
      // Capture is released only when the middle button is up too, because either button may still
      // be dragging.
      r.release_capture = !input.middle_down;
      break;
    case WM_RBUTTONDOWN:
      MouseAt(input, lparam);
      input.right_pressed = true;
      break;
    case WM_RBUTTONUP:
      MouseAt(input, lparam);
      input.right_released = true;
      r.system_too = true;  // the system turns it into WM_CONTEXTMENU
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:  // a quick second press is a press like the first
      MouseAt(input, lparam);
      input.middle_down = true;
      input.middle_pressed = true;
      r.capture = true;
      break;
    case WM_MBUTTONUP:
      MouseAt(input, lparam);
      input.middle_down = false;
      input.middle_released = true;
      r.release_capture = !input.button_down;
      break;
    case WM_MOUSEWHEEL:
      MouseAtScreen(input, lparam, client_origin);
      // 120 units make one notch, so a delta of 240 adds 2.0 and -120 adds -1.0; fractional deltas
      // from fine wheels add fractions.
      input.wheel += GET_WHEEL_DELTA_WPARAM(wparam) / 120.0f;
      break;
    case WM_MOUSEHWHEEL:
      MouseAtScreen(input, lparam, client_origin);
      input.wheel_x += GET_WHEEL_DELTA_WPARAM(wparam) / 120.0f;
      break;
    case WM_CAPTURECHANGED:
      // Whoever took the capture also took the buttons: they count as released here.
      if (input.button_down) {
        input.button_down = false;
        input.released = true;
      }
      if (input.middle_down) {
        input.middle_down = false;
        input.middle_released = true;
      }
      break;
    case WM_MOUSELEAVE:
      input.inside = false;
      // -1 puts the pointer outside any client position, so nothing is hovered after the leave.
      input.mouse_x = -1;
      input.mouse_y = -1;
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      input.key_events.push_back(Key(input, wparam));
      // Only the SYS variants go on to the default procedure, which handles Alt combinations.
      r.system_too = message == WM_SYSKEYDOWN;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      input.key_ups.push_back(Key(input, wparam));
      r.system_too = message == WM_SYSKEYUP;
      break;
    case WM_CHAR:
      // A UTF-16 unit is stored as it comes, so a character outside the BMP arrives as two
      // separate pushes.
      input.typed.push_back(static_cast<wchar_t>(wparam));
      break;
    default:
      r.handled = false;
      break;
  }
  return r;
}

}  // namespace tvx::ui
