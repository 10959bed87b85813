// Turns a window's mouse and keyboard messages into the surface's InputState, without the window:
// the AppWindow feeds it every message and does what the answer asks (capture the mouse, watch
// for it leaving, let the system see the message too).
#pragma once

#include <windows.h>

#include "ui/toolkit/input_state.h"

namespace tvx::ui {

struct InputMessageResult {
  bool handled = false;          // an input message: the state changed and the window redraws
  bool capture = false;          // take the mouse capture (a button went down)
  bool release_capture = false;  // give it back (the last button went up)
  bool track_leave = false;      // the mouse moved: ask to hear when it leaves
  bool system_too = false;       // DefWindowProc must see it as well (Alt+F4, the system menu)
};

// Applies one message to `input`. `client_origin` is the client area's top-left in screen
// pixels (the wheel messages carry screen coordinates). Shift and Ctrl are sampled at key events.
InputMessageResult ApplyInputMessage(InputState& input, UINT message, WPARAM wparam, LPARAM lparam,
                                     POINT client_origin);

}  // namespace tvx::ui
