// A window's view drawn frame by frame into a recording canvas and driven with scripted mouse and
// keys, as the window draws it; widgets are found by their entries in the interface trace. A test
// fixture mixes it in and says what one frame draws.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/text.h"
#include "ui/toolkit/recording_canvas.h"
#include "ui/toolkit/surface.h"

namespace tvx::ui::testing {

class ViewDriver {
 protected:
  ViewDriver(float width, float height) : width_(width), height_(height) { surface_.EnableTrace(true); }
  virtual ~ViewDriver() = default;

  // What one frame draws, between BeginFrame and EndFrame.
  virtual void DrawView() = 0;

  // One frame; then its events are cleared and the clock moves on, as in the window.
  void Frame() {
    canvas_.ClearOps();
    surface_.BeginFrame(canvas_, input_, width_, height_);
    DrawView();
    surface_.EndFrame();
    input_.ClearFrameEvents();
    input_.now_ms += 16;
  }

  const TraceEntry* Entry(WidgetId id) const {
    for (const TraceEntry& e : surface_.trace().entries()) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }
  // An item of the open dropdown list.
  const TraceEntry* Item(const std::wstring& label) const {
    for (const TraceEntry& e : surface_.trace().entries()) {
      if (e.kind == "dropdown-item" && e.label == label) return &e;
    }
    return nullptr;
  }

  void MoveTo(float x, float y) {
    input_.mouse_x = x;
    input_.mouse_y = y;
    input_.inside = true;
  }
  // A press and a release in the middle of the entry, and the frame after, which shows the result.
  void ClickAt(const TraceEntry& e) {
    MoveTo(e.x + e.width / 2.0f, e.y + e.height / 2.0f);
    input_.pressed = input_.button_down = true;
    Frame();
    input_.released = true;
    input_.button_down = false;
    Frame();
    Frame();
  }
  void Click(WidgetId id) {
    const TraceEntry* e = Entry(id);
    ASSERT_NE(e, nullptr) << "widget " << id << " is not drawn";
    ClickAt(*e);
  }
  // Opens the dropdown and clicks its item.
  void Pick(WidgetId dropdown, const std::wstring& item) {
    Click(dropdown);
    const TraceEntry* e = Item(item);
    ASSERT_NE(e, nullptr) << WideToUtf8(item);
    ClickAt(*e);
  }

  bool Drawn(const std::wstring& text) const { return canvas_.FindText(text) != nullptr; }

  RecordingCanvas canvas_;
  Surface surface_;
  InputState input_;
  float width_;
  float height_;
};

}  // namespace tvx::ui::testing
