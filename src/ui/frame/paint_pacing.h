// When a window paints: at most one frame per 4 ms, and on the 16 ms timer only when there is
// something to show. Pure decisions on microsecond times so tests can step them.
#pragma once

#include <cstdint>

namespace tvx::ui {

inline constexpr std::int64_t kMinPaintIntervalMicros = 4000;
inline constexpr unsigned kFrameTimerMillis = 16;
// A tick or a paint waiting this long has been held back by the message queue's priorities.
inline constexpr std::int64_t kOverdueMicros = 4 * kFrameTimerMillis * 1000;

class PaintPacing {
 public:
  // A paint request at `now`: true when a frame should be drawn (and the time is remembered);
  // false means the request only validates the window.
  bool TryPaint(std::int64_t now);

  // What the 16 ms timer asks for after the deferred actions and Tick ran.
  struct TickState {
    bool tickWantsRepaint = false;
    bool dirty = false;
    bool popupOpen = false;
    bool textFocused = false;
  };
  static bool ShouldInvalidateOnTick(const TickState& state);

  // Whether work waiting since `since` (0: nothing waits) is overdue at `now`. The system hands a
  // thread WM_PAINT only when no message is posted and WM_TIMER only when no paint is pending
  // either, so a window busy with engine events can hold back its own ticks and every other
  // window's paints and ticks; the message loop then does the overdue work itself.
  static bool Overdue(std::int64_t since, std::int64_t now);

 private:
  bool painted_ = false;
  std::int64_t lastPaint_ = 0;
};

}  // namespace tvx::ui
