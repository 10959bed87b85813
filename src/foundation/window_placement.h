// Where a window sits when it is not maximised (its outer rectangle in screen pixels) and whether
// it was maximised: what the window.* settings keep between runs.
#pragma once

namespace tvx {

struct WindowPlacement {
  static constexpr int kMinWidth = 300;
  static constexpr int kMinHeight = 200;

  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool maximised = false;

  // Only a remembered size of at least 300 x 200 is put back.
  bool Restorable() const { return w >= kMinWidth && h >= kMinHeight; }
};

}  // namespace tvx
