// The remote window drawn with the widget surface into a recording canvas and driven with
// scripted mouse and keys: the toolbar and its overflow menu, the picture and its uploads, the
// compact toolbar of full screen and the session-ended panel.
#include "remote_fixture.h"

#include <algorithm>

#include "net/message_types.h"
#include "ui/remote/remote_view.h"
#include "../toolkit/view_driver.h"

namespace tvx::testing {
namespace {

namespace ids = remote_ids;

// Labels in the order BuildToolItems returns them; the overflow test reads its tail as the items
// that leave the toolbar first.
const std::vector<std::wstring> kToolbarOrder = {
    L"Tool",       L"Colour",     L"Line",       L"Lifetime",    L"Undo",
    L"Clear",      L"Picture",    L"Screen",     L"Point shape", L"Arrow head",
    L"My pointer", L"My drawings", L"Clipboard", L"My keyboard", L"Sound"};

// Joins the remote window's fixture (remote_, the scripted host connection, shell_) with the view
// driver, which runs each frame through DrawView and records into canvas_.
class RemoteViewTest : public RemoteTest, public ui::testing::ViewDriver {
 protected:
  // The 1280 x 800 window is what the picture-area expectations below assume, such as {0, 78,
  // 1280, 774}.
  RemoteViewTest() : ViewDriver(1280, 800) {}
  // MakeRemote must run before the view is made, because RemoteView holds the remote it is given.
  // The accent goes to the surface before the first frame, so that frame is already drawn in the
  // remote's colours.
  void Build(bool fakeDecoder = true) {
    MakeRemote(fakeDecoder);
    view_ = std::make_unique<RemoteView>(*remote_);
    surface_.SetAccent(remote_->accent());
    Frame();
  }
  void DrawView() override { view_->Draw(surface_, width_, height_); }
  // The first bitmap draw of the frame is the remote picture, or null when no bitmap has been
  // drawn yet.
  const ui::DrawOp* BitmapOp() const {
    const auto ops = canvas_.Find(ui::DrawOp::Kind::Bitmap);
    return ops.empty() ? nullptr : ops.front();
  }

  std::unique_ptr<RemoteView> view_;
};

TEST_F(RemoteViewTest, ANarrowWindowMovesTheTrailingItemsIntoTheMenuInToolbarOrder) {
  // At 3000 pixels every toolbar item fits, so the overflow list is empty and no "..." button is
  // drawn.
  width_ = 3000;
  Build();
  EXPECT_TRUE(view_->overflowLabels().empty());
  EXPECT_EQ(Entry(ids::kMore), nullptr);
  for (ui::WidgetId id : {ids::kTool, ids::kSound, ids::kFullScreen}) EXPECT_NE(Entry(id), nullptr) << id;
  EXPECT_EQ(Entry(ids::kControl), nullptr);  // not connected

  // At 700 pixels the trailing items leave the toolbar.
  width_ = 700;
  Frame();
  const std::vector<std::wstring>& over = view_->overflowLabels();
  ASSERT_FALSE(over.empty());
  ASSERT_LT(over.size(), kToolbarOrder.size());
  // std::equal lines the overflow labels up against the last over.size() entries of kToolbarOrder.
  // For example, two overflowing items must be "My keyboard" then "Sound".
  EXPECT_TRUE(std::equal(over.begin(), over.end(), kToolbarOrder.end() - static_cast<std::ptrdiff_t>(over.size())));
  // While the menu is closed, an overflowed item has no widget at all.
  EXPECT_EQ(Entry(ids::kSound), nullptr);
  ASSERT_NE(Entry(ids::kMore), nullptr);
  // The "..." button must end at least 6 pixels left of the full-screen button.
  EXPECT_LE(Entry(ids::kMore)->x + Entry(ids::kMore)->width, Entry(ids::kFullScreen)->x - 6);

  // "..." opens the menu: every overflowing item, labelled, in toolbar order, under the button.
  Click(ids::kMore);
  ASSERT_TRUE(remote_->overflowOpen());
  // Each label's top must be strictly below the previous one, so the rows stack downward in
  // toolbar order.
  float lastY = -1;
  for (const std::wstring& label : over) {
    const ui::DrawOp* text = canvas_.FindText(label);
    ASSERT_NE(text, nullptr) << WideToUtf8(label);
    EXPECT_GT(text->rect.top, lastY) << WideToUtf8(label);
    lastY = text->rect.top;
  }
  EXPECT_NE(Entry(ids::kSound), nullptr);
  // The menu's widgets work: "Sound" is disabled without the host's leave, "My pointer" saves.
  EXPECT_FALSE(Entry(ids::kSound)->enabled);
  // "My pointer" is only in the menu if it overflowed at this width, so the click is tried only
  // when its entry exists.
  if (Entry(ids::kMyPointer) != nullptr) {
    Click(ids::kMyPointer);
    EXPECT_FALSE(remote_->settings().sendPointer);
  }
  // A press beside the menu closes it; so does "..." again.
  MoveTo(600, 700);
  input_.pressed = input_.button_down = true;
  Frame();
  input_.released = true;
  input_.button_down = false;
  Frame();
  EXPECT_FALSE(remote_->overflowOpen());
  Click(ids::kMore);
  EXPECT_TRUE(remote_->overflowOpen());
  Click(ids::kMore);
  EXPECT_FALSE(remote_->overflowOpen());
}

TEST_F(RemoteViewTest, ToolItemsComeInOrderWithTheirWidthsAndDropdownsApplyAndSave) {
  Build();
  // The recording canvas advances 7 pixels per character of the body style.
  surface_.BeginFrame(canvas_, input_, width_, height_);  // widths are measured in a frame
  const std::vector<ToolItem> items = view_->BuildToolItems(surface_);
  surface_.EndFrame();
  std::vector<std::wstring> labels;
  for (const ToolItem& item : items) labels.push_back(item.label);
  EXPECT_EQ(labels, kToolbarOrder);
  // Dropdowns take their longest option at 7 pixels a character plus 40; for example, "Keep
  // drawings" is 13 * 7 + 40 = 131. The colour, Undo and Clear items have the fixed widths 46, 62
  // and 62. The last five items are toggles at label width plus 52; for example, "My pointer" is
  // 10 * 7 + 52 = 122.
  const std::vector<float> widths = {
      6 * 7 + 40,                  // "Circle", the widest tool without Control
      46,      6 * 7 + 40,  13 * 7 + 40,  62, 62,  // "Medium", "Keep drawings"
      8 * 7 + 40,                  // "Balanced"
      12 * 7 + 40,                 // "Their screen"
      5 * 7 + 40, 5 * 7 + 40,      // "Heart"
      10 * 7 + 52, 11 * 7 + 52, 9 * 7 + 52, 11 * 7 + 52, 5 * 7 + 52};
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_FLOAT_EQ(items[i].width, widths[i]) << WideToUtf8(labels[i]);

  // Widening the window puts every dropdown on the toolbar, so Pick can reach it.
  width_ = 3000;
  Frame();
  Pick(ids::kLine, L"Thick");
  EXPECT_EQ(remote_->settings().penWidth, 2);
  Pick(ids::kLifetime, L"Fade in 10s");
  EXPECT_EQ(remote_->settings().drawingLifetime, 2);
  Pick(ids::kArrowHead, L"Star");
  EXPECT_EQ(remote_->settings().arrowStyle, 1);
  Pick(ids::kTool, L"Note");
  EXPECT_EQ(remote_->settings().tool, 6);
  // Each choice is written straight to the settings file, under its "remote." key.
  const std::string saved = FileText(SettingsPath());
  for (const char* key : {"\"remote.penWidth\": 2", "\"remote.drawingLifetime\": 2", "\"remote.arrowStyle\": 1",
                          "\"remote.tool\": 6"}) {
    EXPECT_NE(saved.find(key), std::string::npos) << key;
  }
  // Not connected: the screen list holds "Their screen", disabled; the Control tool is not offered.
  ASSERT_NE(Entry(ids::kScreen), nullptr);
  EXPECT_FALSE(Entry(ids::kScreen)->enabled);
  Click(ids::kTool);
  EXPECT_EQ(Item(L"Control"), nullptr);
  EXPECT_NE(Item(L"Heart"), nullptr);
}

TEST_F(RemoteViewTest, TheScreenListShowsTheHostsMonitorsAndChoosingOneAsksForIt) {
  width_ = 3000;
  Build();
  OpenScripted(Describe(640, 480, 64, kPermitControl));
  MessagesWithin(300ms);
  MonitorList list;
  // The second monitor has id 5 but is listed second, so its label reads "Monitor 2" followed by
  // its size.
  list.monitors = {{3, 0, 0, 1920, 1080, true, "A"}, {5, 1920, 0, 1280, 1024, false, "B"}};
  SendMessage(*picture_, msg::kMonitorList, Encode(list));
  // The monitor list is handled asynchronously, so the test pumps until the viewer holds both
  // monitors before drawing.
  ASSERT_TRUE(PumpUntil([&] { return remote_->viewer().Monitors().size() == 2; }));
  Frame();
  ASSERT_NE(Entry(ids::kScreen), nullptr);
  EXPECT_TRUE(Entry(ids::kScreen)->enabled);
  // The tool dropdown is opened to inspect it, then closed again so that the screen pick is not
  // blocked by it.
  Click(ids::kTool);
  EXPECT_NE(Item(L"Control"), nullptr);  // offered now the host allows control
  Click(ids::kTool);
  Pick(ids::kScreen, L"Monitor 2   1280 x 1024");
  Bytes payload;
  ASSERT_TRUE(NextMessage(msg::kChooseMonitor, payload));
  // The request carries the chosen monitor's id 5 as four bytes, lowest first.
  EXPECT_EQ(payload, (Bytes{5, 0, 0, 0}));
}

TEST_F(RemoteViewTest, PaintingUploadsTheWholePictureOnceThenOnlyTheDirtyRectangle) {
  Build();
  EXPECT_EQ(BitmapOp(), nullptr);
  Framebuffer& fb = remote_->viewer().framebuffer();
  // The first frame after the resize creates the bitmap and uploads the whole picture: 256 * 128 *
  // 4 = 131072 bytes.
  fb.Resize(256, 128);
  Frame();
  EXPECT_TRUE(view_->lastPaint().created);
  EXPECT_EQ(view_->lastPaint().uploadedBytes, 256u * 128 * 4);
  const ui::DrawOp* op = BitmapOp();
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(view_->placement());
  EXPECT_EQ(op->rect, view_->placement()->Rect());
  // The picture area is the window less 78 pixels of toolbar at the top and 26 pixels of status
  // line at the bottom.
  EXPECT_EQ(view_->pictureArea(), (ui::Rect{0, 78, 1280, 774}));
  // A 256 x 128 picture in the 1280 x 696 area is scaled up, which picks cubic interpolation.
  EXPECT_EQ(op->interpolation, ui::Interpolation::HighQualityCubic);  // enlarged

  Frame();
  EXPECT_EQ(view_->lastPaint().uploadedBytes, 0u);  // nothing changed

  // A tile written and published: only its rectangle goes up, with its pixels.
  const std::vector<std::uint8_t> tile(32 * 16 * 3, 77);
  const DirtyRect placed = fb.PlaceBgr(64, 32, tile.data(), 32, 16, false);
  fb.Publish(placed);
  Frame();
  EXPECT_FALSE(view_->lastPaint().created);
  // The uploaded rectangle runs from the tile origin to origin plus size: 64 + 32 = 96 and 32 + 16
  // = 48.
  EXPECT_EQ(view_->lastPaint().uploaded, (ui::Rect{64, 32, 96, 48}));
  EXPECT_EQ(view_->lastPaint().uploadedBytes, 32u * 16 * 4);
  const std::vector<std::uint32_t>* pixels = canvas_.BitmapPixels(BitmapOp()->bitmap);
  ASSERT_NE(pixels, nullptr);
  // The pixel at x 70, y 40 lies inside the tile. Its three channels are 77 (0x4D) and its alpha
  // is opaque.
  EXPECT_EQ((*pixels)[40 * 256 + 70], 0xFF4D4D4Du);
  // Pixel 0 lies outside the tile and still holds the framebuffer's clear byte.
  EXPECT_EQ((*pixels)[0] & 0xFF, Framebuffer::kClearByte);

  // A new size makes the bitmap again; a lost device too.
  fb.Resize(100, 100);
  Frame();
  EXPECT_TRUE(view_->lastPaint().created);
  canvas_.LoseDevice();
  Frame();
  EXPECT_TRUE(view_->lastPaint().created);
  // After both recreations the canvas holds one bitmap, so the replaced ones were released.
  EXPECT_EQ(canvas_.bitmap_count(), 1u);
  // A small window draws it reduced, with linear interpolation.
  height_ = 200;
  Frame();
  EXPECT_EQ(BitmapOp()->interpolation, ui::Interpolation::Linear);
  view_->ReleasePicture();
  EXPECT_EQ(canvas_.bitmap_count(), 0u);
}

TEST_F(RemoteViewTest, WithoutAPictureThePlaceholderShowsTheEnginesProgress) {
  Build();
  // With the listener closed, Connect fails.
  scripted_.CloseListener();  // nothing listens there now
  remote_->viewer().Connect(L"127.0.0.1", scripted_.port(), "", L"Vera", "");
  ASSERT_TRUE(Handled(ClientEvent::Failed));
  Frame();
  const std::wstring status = remote_->viewer().StatusText();
  // rfind with position 0 checks that the status text starts with this prefix.
  ASSERT_EQ(status.rfind(L"Could not reach the host. ", 0), 0u) << WideToUtf8(status);
  const ui::DrawOp* placeholder = canvas_.FindText(status);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->rect, view_->pictureArea());
  EXPECT_EQ(placeholder->align, ui::TextAlign::Centre);
  // The second occurrence of the same text, counted from 0.
  EXPECT_NE(canvas_.FindText(status, 1), nullptr);  // the status line too
  EXPECT_EQ(BitmapOp(), nullptr);
}

TEST_F(RemoteViewTest, ATurnedScreenIsDrawnTurnedWithTheHostCursorAndTheStatistics) {
  Build();
  ScreenDescription d = Describe(640, 320);
  // Rotation 1 turns the 640 x 320 screen a quarter, so it is shown as 320 x 640.
  d.rotation = 1;
  OpenScripted(d);
  SendMessage(*pointer_, msg::kHostCursor, Encode(HostCursor{0.5f, 0.25f, true}));
  ASSERT_TRUE(PumpUntil([&] { return remote_->viewer().Cursor().onMonitor != 0; }));
  Frame();
  const ui::DrawOp* op = BitmapOp();
  ASSERT_NE(op, nullptr);
  ASSERT_TRUE(view_->placement());
  const remote::PicturePlacement p = *view_->placement();
  // Letterboxed on 320 x 640 in the 1280 x 696 area.
  EXPECT_FLOAT_EQ(p.height, 696);
  EXPECT_FLOAT_EQ(p.width, 348);
  // The bitmap is drawn into its unturned rectangle, and the transform's quarter turn maps it onto
  // the placement.
  EXPECT_EQ(op->rect, remote::BitmapDestination(p, 1));
  EXPECT_NEAR(op->transform.m12, 1, 1e-6);  // a quarter turn
  // The host cursor's tip at its place on the picture, shadow then fill.
  const auto paths = canvas_.Find(ui::DrawOp::Kind::FillPath);
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0]->colour, 0xCC000000u);
  EXPECT_EQ(paths[1]->colour, 0xFAFFFFFFu);
  // The cursor tip sits at the host's fractions of the picture: half of the width across and a
  // quarter of the height down.
  EXPECT_FLOAT_EQ(paths[1]->transform.dx, p.left + 0.5f * p.width);
  EXPECT_FLOAT_EQ(paths[1]->transform.dy, p.top + 0.25f * p.height);
  // The cursor scale is max(696 / 1080, 0.8) * 1.2 = 0.8 * 1.2 = 0.96, since the picture height
  // over 1080 is about 0.64.
  EXPECT_NEAR(paths[1]->transform.m11, std::max(p.height / 1080.0f, 0.8f) * 1.2f, 1e-5);
  EXPECT_TRUE(Drawn(L"Connected   320 x 640   0 fps   0 kbit/s   0 ms     not encrypted"));
  EXPECT_TRUE(Drawn(L"Connected."));  // the notice
  EXPECT_NE(Entry(ids::kControl), nullptr);
  EXPECT_EQ(canvas_.FindText(L"Ask for control") != nullptr, true);
}

TEST_F(RemoteViewTest, TheBusyBannerAndTheDrivingOutline) {
  Build();
  OpenScripted(Describe(640, 480, 64, kPermitControl));
  // A busy notice for 5000 ms, naming Ana as the one holding the mouse.
  SendMessage(*pointer_, msg::kPointerBusy, Encode(PointerBusyNotice{5000, 1, "Ana"}));
  ASSERT_TRUE(PumpUntil([&] { return remote_->viewer().Busy().untilMs != 0; }));
  Frame();
  const ui::DrawOp* banner = canvas_.FindText(L"Ana is using the mouse");
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(view_->placement());
  const remote::PicturePlacement p = *view_->placement();
  // The banner sits 12 pixels below the picture top, centred on the picture's middle.
  EXPECT_FLOAT_EQ(banner->rect.top, p.top + 12);
  EXPECT_FLOAT_EQ((banner->rect.left + banner->rect.right) / 2, p.left + p.width / 2);
  EXPECT_FALSE(Drawn(L"Release control  F12"));
  Click(ids::kControl);  // "Take control"
  ASSERT_TRUE(remote_->Driving());
  EXPECT_TRUE(Drawn(L"Release control  F12"));
  bool outlined = false;
  for (const ui::DrawOp* r : canvas_.Find(ui::DrawOp::Kind::StrokeRoundedRect)) {
    // The driving outline is drawn 2 pixels outside the picture on each side, with a stroke width
    // of 2.5.
    outlined |= r->rect == p.Rect().Inset(-2, -2) && r->width == 2.5f;
  }
  EXPECT_TRUE(outlined);
  Click(ids::kReleaseControl);
  EXPECT_FALSE(remote_->Driving());
}

TEST_F(RemoteViewTest, FullScreenShowsTheCompactToolbarOnlyNearTheTop) {
  Build();
  shell_.fullScreen = true;
  MoveTo(600, 400);
  Frame();
  EXPECT_FALSE(view_->compactToolbarShown());
  // In full screen the picture takes the whole window and no toolbar is drawn.
  EXPECT_EQ(view_->pictureArea(), (ui::Rect{0, 0, 1280, 800}));
  EXPECT_EQ(Entry(ids::kTool), nullptr);
  // At y 69 the pointer is near the top, so the compact toolbar appears; at y 400 it did not.
  MoveTo(600, 69);
  Frame();
  EXPECT_TRUE(view_->compactToolbarShown());
  for (ui::WidgetId id : {ids::kTool, ids::kColour, ids::kClear, ids::kFullScreen}) EXPECT_NE(Entry(id), nullptr) << id;
  // The compact toolbar carries only a subset of the items, and it has no "..." menu.
  for (ui::WidgetId id : {ids::kLine, ids::kUndo, ids::kSound, ids::kMore}) EXPECT_EQ(Entry(id), nullptr) << id;
  EXPECT_EQ(Entry(ids::kFullScreen)->label, L"Exit full screen  F11");
  Click(ids::kFullScreen);
  EXPECT_FALSE(shell_.fullScreen);
  EXPECT_EQ(Entry(ids::kFullScreen)->label, L"Full screen  F11");
}

TEST_F(RemoteViewTest, TheSessionEndedPanelDimsTheWindowAndCloseClosesIt) {
  Build();
  OpenScripted(Describe(64, 64));
  // The host says goodbye and then closes its connection, which the client reports as ended by the
  // host.
  SendMessage(*picture_, msg::kHostGoodbye, Bytes{1, 0, 0, 0});
  picture_->Shutdown();
  ASSERT_TRUE(Handled(ClientEvent::EndedByHost));
  Frame();
  EXPECT_TRUE(Drawn(L"The session has ended"));
  EXPECT_TRUE(Drawn(L"The other side ended the session."));
  EXPECT_TRUE(Drawn(L"This window closes with it. Connect again when they are ready."));
  bool dimmed = false;
  for (const ui::DrawOp* r : canvas_.Find(ui::DrawOp::Kind::FillRect)) {
    // The window is dimmed by one fill that covers the whole window.
    dimmed |= r->colour == 0xC8000000u && r->rect == ui::Rect{0, 0, width_, height_};
  }
  EXPECT_TRUE(dimmed);
  // The toolbar under the panel does not react.
  Click(ids::kFullScreen);
  EXPECT_FALSE(shell_.fullScreen);
  Click(ids::kPanelClose);
  EXPECT_FALSE(remote_->endedPanel().shown);
  // Close asks the shell to close the window exactly once.
  EXPECT_EQ(std::count(shell_.calls.begin(), shell_.calls.end(), "RequestClose"), 1);
}

}  // namespace
}  // namespace tvx::testing
