// The window's input messages as the surface sees them: key releases, the middle button and the
// horizontal wheel reach the InputState beside the keys, left button and wheel, and each message
// asks the window for the capture and system handling it needs.
#include <gtest/gtest.h>

#include <windowsx.h>

#include <vector>

#include "ui/win/window_input_win.h"

namespace tvx::ui {
namespace {

// Packs client x and y into the low and high words, as mouse messages carry them.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// The origin is subtracted only for wheel messages, whose points are in screen coordinates; the
// default (0, 0) leaves points unchanged.
InputMessageResult Send(InputState& input, UINT message, WPARAM wparam = 0, LPARAM lparam = 0,
                        POINT origin = {0, 0}) {
  return ApplyInputMessage(input, message, wparam, lparam, origin);
}

TEST(WindowInput, KeyDownsAndKeyUpsArriveInOrder) {
  InputState input;
  Send(input, WM_KEYDOWN, 'A');
  Send(input, WM_KEYDOWN, 'A');  // auto-repeat
  Send(input, WM_KEYUP, 'A');
  Send(input, WM_SYSKEYDOWN, VK_MENU);
  Send(input, WM_SYSKEYUP, VK_MENU);
  // Both 'A' downs count, auto-repeat included, plus Alt: three events. The two ups go to key_ups
  // in arrival order.
  ASSERT_EQ(input.key_events.size(), 3u);
  EXPECT_EQ(input.key_events[2].key, static_cast<std::uint32_t>(VK_MENU));
  ASSERT_EQ(input.key_ups.size(), 2u);
  EXPECT_EQ(input.key_ups[0].key, static_cast<std::uint32_t>('A'));
  EXPECT_EQ(input.key_ups[1].key, static_cast<std::uint32_t>(VK_MENU));
  input.ClearFrameEvents();
  EXPECT_TRUE(input.key_events.empty());
  EXPECT_TRUE(input.key_ups.empty());
}

// For each message the result says whether the window must take mouse capture, release it, track
// the pointer's leaving, or also pass the message to the default handling.
TEST(WindowInput, EachMessageAsksForWhatTheWindowMustDo) {
  struct Case {
    const char* name;
    UINT message;
    bool capture, release, track, system;
  };
  const std::vector<Case> cases = {
      {"move", WM_MOUSEMOVE, false, false, true, false},
      {"left down", WM_LBUTTONDOWN, true, false, false, false},
      {"left double", WM_LBUTTONDBLCLK, true, false, false, false},
      {"left up", WM_LBUTTONUP, false, true, false, false},
      {"middle down", WM_MBUTTONDOWN, true, false, false, false},
      {"middle up", WM_MBUTTONUP, false, true, false, false},
      {"right up", WM_RBUTTONUP, false, false, false, true},  // the system makes WM_CONTEXTMENU
      {"key down", WM_KEYDOWN, false, false, false, false},
      {"key up", WM_KEYUP, false, false, false, false},
      {"system key down", WM_SYSKEYDOWN, false, false, false, true},  // Alt+F4 keeps working
      {"system key up", WM_SYSKEYUP, false, false, false, true},
      {"horizontal wheel", WM_MOUSEHWHEEL, false, false, false, false},
  };
  for (const Case& c : cases) {
    InputState input;
    const InputMessageResult r = Send(input, c.message, 0, At(5, 6));
    EXPECT_TRUE(r.handled) << c.name;
    EXPECT_EQ(r.capture, c.capture) << c.name;
    EXPECT_EQ(r.release_capture, c.release) << c.name;
    EXPECT_EQ(r.track_leave, c.track) << c.name;
    EXPECT_EQ(r.system_too, c.system) << c.name;
  }
  InputState input;
  // Messages outside input are left unhandled for the window's own code.
  EXPECT_FALSE(Send(input, WM_PAINT).handled);
  EXPECT_FALSE(Send(input, WM_NCHITTEST).handled);
}

TEST(WindowInput, MiddleButtonPressesAndReleasesAtThePointer) {
  InputState input;
  Send(input, WM_MBUTTONDOWN, MK_MBUTTON, At(40, 50));
  EXPECT_TRUE(input.middle_down);
  EXPECT_TRUE(input.middle_pressed);
  EXPECT_EQ(input.mouse_x, 40.0f);
  EXPECT_EQ(input.mouse_y, 50.0f);
  // The middle button has its own flags; the left-button pressed flag stays false.
  EXPECT_FALSE(input.pressed);  // not the left button
  input.ClearFrameEvents();
  EXPECT_FALSE(input.middle_pressed);
  // ClearFrameEvents clears only the one-frame press, not the held state.
  EXPECT_TRUE(input.middle_down);  // still held
  Send(input, WM_MBUTTONUP, 0, At(41, 52));
  EXPECT_FALSE(input.middle_down);
  EXPECT_TRUE(input.middle_released);
  EXPECT_EQ(input.mouse_y, 52.0f);
}

TEST(WindowInput, CaptureGoesBackOnlyWhenNoButtonIsHeld) {
  InputState input;
  Send(input, WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
  Send(input, WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, At(1, 1));
  // The wParam flags report which buttons are still down after this one; MK_MBUTTON here keeps the
  // capture.
  EXPECT_FALSE(Send(input, WM_LBUTTONUP, MK_MBUTTON, At(1, 1)).release_capture);  // middle still held
  EXPECT_TRUE(Send(input, WM_MBUTTONUP, 0, At(1, 1)).release_capture);

  // Losing the capture releases every held button.
  Send(input, WM_LBUTTONDOWN, MK_LBUTTON, At(1, 1));
  Send(input, WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, At(1, 1));
  input.ClearFrameEvents();
  // Capture lost with both buttons held: both drop and both report a release, even after the
  // frame's events were cleared.
  Send(input, WM_CAPTURECHANGED);
  EXPECT_FALSE(input.button_down);
  EXPECT_FALSE(input.middle_down);
  EXPECT_TRUE(input.released);
  EXPECT_TRUE(input.middle_released);
}

TEST(WindowInput, BothWheelsCountNotchesAtTheClientPoint) {
  struct Case {
    UINT message;
    short delta;
    float wheel, wheel_x;
  };
  const std::vector<Case> cases = {
      {WM_MOUSEWHEEL, WHEEL_DELTA, 1, 0},
      {WM_MOUSEWHEEL, -2 * WHEEL_DELTA, -2, 0},
      {WM_MOUSEHWHEEL, WHEEL_DELTA, 0, 1},
      {WM_MOUSEHWHEEL, -WHEEL_DELTA / 2, 0, -0.5f},  // a fine-grained wheel's part of a notch
  };
  for (const Case& c : cases) {
    InputState input;
    // Screen point (530, 420) in a client area whose origin is at (500, 400).
    Send(input, c.message, MAKEWPARAM(0, static_cast<WORD>(c.delta)), At(530, 420), POINT{500, 400});
    // Notches are delta / WHEEL_DELTA, so -WHEEL_DELTA / 2 gives -0.5.
    EXPECT_EQ(input.wheel, c.wheel) << c.message << " " << c.delta;
    EXPECT_EQ(input.wheel_x, c.wheel_x) << c.message << " " << c.delta;
    EXPECT_EQ(input.mouse_x, 30.0f);
    EXPECT_EQ(input.mouse_y, 20.0f);
  }
  InputState input;
  Send(input, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), At(0, 0));
  Send(input, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), At(0, 0));
  EXPECT_EQ(input.wheel_x, 2.0f);  // notches add up until the frame takes them
  input.ClearFrameEvents();
  EXPECT_EQ(input.wheel_x, 0.0f);
}

TEST(WindowInput, LeavingForgetsThePointer) {
  InputState input;
  Send(input, WM_MOUSEMOVE, 0, At(7, 8));
  EXPECT_TRUE(input.inside);
  Send(input, WM_MOUSELEAVE);
  EXPECT_FALSE(input.inside);
  // Both coordinates are reset to -1 along with inside.
  EXPECT_EQ(input.mouse_x, -1.0f);
  EXPECT_EQ(input.mouse_y, -1.0f);
}

}  // namespace
}  // namespace tvx::ui
