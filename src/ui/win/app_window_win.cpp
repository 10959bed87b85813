/*
 * Runs a Win32 top-level window that the toolkit Surface draws in full. It registers the class,
 * creates the window with the client area reaching over the caption, owns the canvas, swap-chain
 * device and render resources, and feeds window messages to the Surface as input. Proc offers each
 * message to HandleMessage, then the input translator, then its own switch. WM_PAINT passes
 * through pacing to PaintFrame, which brackets Draw with the surface's BeginFrame and EndFrame.
 * The frame timer runs deferred actions and Tick. A per-thread window list lets
 * ServeOverdueWindows serve late windows, and a process-wide file takes one trace line per frame.
 */
#include "ui/win/app_window_win.h"

#include <dwmapi.h>
#include <wincodec.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>

#include "foundation/clock.h"
#include "foundation/error_text.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "ui/win/clipboard_access_win.h"
#include "ui/win/dpi_win.h"
#include "ui/win/window_input_win.h"
#include "ui/win/swap_chain_device_win.h"

using Microsoft::WRL::ComPtr;

namespace tvx::ui {
namespace {

// The id of the window's one frame timer. WM_TIMER messages with any other id go to DefWindowProc.
constexpr UINT_PTR kFrameTimer = 1;

// The trace file every window of the process appends to; closed when the process ends.
struct TraceFile {
  std::wstring path;
  bool from_environment_checked = false;
  FILE* file = nullptr;
  ~TraceFile() {
    if (file) std::fclose(file);
  }
  FILE* Get() {
    // The environment is read once, and only if SetTracePath has not already given a path. A value
    // that does not fit the buffer (n >= MAX_PATH) is ignored.
    if (!from_environment_checked) {
      from_environment_checked = true;
      if (path.empty()) {
        wchar_t value[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"TAVRIX_UI_TRACE", value, MAX_PATH);
        if (n > 0 && n < MAX_PATH) path = value;
      }
    }
    // Opening is retried on each call while it fails. Append mode lets lines from every window
    // accumulate in one file.
    if (!file && !path.empty()) file = _wfopen(path.c_str(), L"ab");
    return file;
  }
};
TraceFile& Trace() {
  // A function-local static: created on first use, with its destructor closing the file at process
  // exit.
  static TraceFile trace;
  return trace;
}

// The application icon as premultiplied BGRA pixels, through the imaging component.
bool IconPixels(HICON icon, int& width, int& height, std::vector<std::uint32_t>& pixels) {
  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICBitmap> bitmap;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) ||
      FAILED(wic->CreateBitmapFromHICON(icon, &bitmap)) || FAILED(wic->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(bitmap.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                   0, WICBitmapPaletteTypeCustom))) {
    return false;
  }
  UINT w = 0, h = 0;
  // Empty images and sides over 1024 are rejected. That keeps the buffer at most 1024 × 1024 × 4
  // bytes, so the byte count below fits in a UINT.
  if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 1024 || h > 1024) return false;
  pixels.assign(static_cast<std::size_t>(w) * h, 0);
  // The stride is w × 4 because each pixel is 32 bits. A null rectangle copies the whole image.
  if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels.data())))) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

// The clipboard for the surface's text fields.
class AppWindow::Clipboard : public SurfacePlatform {
 public:
  explicit Clipboard(AppWindow& window) : window_(window) {}
  // Both calls go through the window's handle, which is null before Create succeeds and after
  // WM_DESTROY.
  bool GetClipboardText(std::wstring& text) override { return GetClipboardTextOnce(window_.hwnd(), text); }
  void SetClipboardText(std::wstring_view text) override { SetClipboardTextOnce(window_.hwnd(), text); }

 private:
  AppWindow& window_;
};

// The surface is handed a raw pointer to clipboard_, which this window owns.
AppWindow::AppWindow() : clipboard_(std::make_unique<Clipboard>(*this)) { surface_.SetPlatform(clipboard_.get()); }

namespace {

// The windows of this thread (the program's windows all live on the one UI thread).
std::vector<AppWindow*>& ThreadWindows() {
  // thread_local, so each thread keeps its own list.
  thread_local std::vector<AppWindow*> windows;
  return windows;
}

void Forget(AppWindow* window) {
  auto& windows = ThreadWindows();
  // Erase-remove makes this a no-op for a window already removed. It runs both on WM_DESTROY and
  // in the destructor.
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

}  // namespace

void AppWindow::ServeOverdueWindows() {
  // Input first: asking also has Wine fetch the display's pending events, which a paint at once
  // after this would otherwise keep waiting.
  if (HIWORD(GetQueueStatus(QS_INPUT)) != 0) return;
  // A tick may destroy or open windows: walk a copy and skip the ones gone since.
  const std::vector<AppWindow*> windows = ThreadWindows();
  for (AppWindow* window : windows) {
    const auto& now = ThreadWindows();
    // A window destroyed by an earlier window's tick is missing from the live list, so it is
    // skipped before its pointer is used.
    if (std::find(now.begin(), now.end(), window) == now.end()) continue;
    window->ServeIfOverdue(NowMicros());
  }
}

void AppWindow::ServeIfOverdue(std::int64_t now) {
  if (!hwnd_) return;
  // The tick runs first. hwnd_ is checked again because a deferred action run by OnFrameTimer can
  // destroy the window.
  if (PaintPacing::Overdue(last_tick_micros_, now)) OnFrameTimer();
  if (hwnd_ && PaintPacing::Overdue(invalid_since_micros_, now)) UpdateWindow(hwnd_);
}

AppWindow::~AppWindow() {
  Forget(this);
  if (hwnd_) {
    // User data is cleared before DestroyWindow, so messages sent during destruction go to
    // DefWindowProc rather than to this object being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void AppWindow::SetTracePath(const std::wstring& path) {
  TraceFile& trace = Trace();
  // The open file is closed so the next Get opens the new path. Marking the environment as checked
  // keeps TAVRIX_UI_TRACE from replacing the path. Windows created later enable tracing only if
  // that path opens.
  if (trace.file) std::fclose(trace.file);
  trace.file = nullptr;
  trace.path = path;
  trace.from_environment_checked = true;
}

// Steps run in order: register the class, create the window, read the DPI, set up canvas and
// device, size the window for the DPI, centre it, start the timer and show it. StaticProc sets
// hwnd_ during creation. On failure this returns false with error filled in.
bool AppWindow::Create(HINSTANCE instance, const AppWindowOptions& options, std::wstring& error) {
  instance_ = instance;
  options_ = options;

  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = &AppWindow::StaticProc;
  wc.hInstance = instance;
  wc.hIcon = options.large_icon;
  wc.hIconSm = options.small_icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = options.class_name.c_str();
  // A class already registered under the same name is reused. Its procedure and icons stay as that
  // first registration set them.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    error = L"Window class registration failed: " + ErrorText(LastErrorHresult());
    return false;
  }

  DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  if (options.resizable) style |= WS_THICKFRAME;
  if (options.maximise_button) style |= WS_MAXIMIZEBOX;
  // The returned handle is not used. StaticProc stores hwnd_ on WM_NCCREATE, so hwnd_ still being
  // null signals failure.
  CreateWindowExW(0, options.class_name.c_str(), options.title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                  options.width, options.height, nullptr, nullptr, instance, this);
  if (!hwnd_) {
    error = L"Window creation failed: " + ErrorText(LastErrorHresult());
    return false;
  }

  dpi_ = static_cast<int>(WindowDpi(hwnd_));
  scale_ = dpi_ / 96.0f;
  if (!canvas_.Init(error)) {
    // Destroying here runs the WM_DESTROY handling, including PostQuitMessage when quit_on_destroy
    // is set.
    DestroyWindow(hwnd_);
    return false;
  }
  // swap_chain_ does not own the device; resources_ takes ownership. The pointer stays usable as
  // long as those resources exist.
  auto device = std::make_unique<SwapChainDevice>(hwnd_, canvas_.factory());
  swap_chain_ = device.get();
  resources_ = std::make_unique<RenderResources>(std::move(device));
  if (HICON icon = options.small_icon ? options.small_icon : options.large_icon) SetWindowIcon(icon);
  surface_.SetTraceWindowName(options.title);
  surface_.EnableTrace(Trace().Get() != nullptr);

  // Option sizes are in 96-DPI units. A width of 800 at 144 DPI becomes a 1200-pixel client area,
  // which AdjustForDpi then grows by the frame.
  RECT rect = {0, 0, MulDiv(options.width, dpi_, 96), MulDiv(options.height, dpi_, 96)};
  AdjustForDpi(rect, style, static_cast<UINT>(dpi_));
  const int window_width = rect.right - rect.left;
  const int window_height = rect.bottom - rect.top;
  SetWindowPos(hwnd_, nullptr, 0, 0, window_width, window_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

  POINT cursor = {};
  GetCursorPos(&cursor);
  MONITORINFO monitor = {sizeof(monitor)};
  // The window is centred in the work area of the monitor under the cursor. If the query fails it
  // stays where the system placed it.
  if (GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    int x = 0, y = 0;
    CentreIn({work.left, work.top, work.right, work.bottom}, window_width, window_height, x, y);
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Rounded corners and a dark frame where the compositor offers them (values of Windows 11).
  const DWORD round = 2;
  DwmSetWindowAttribute(hwnd_, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &round, sizeof(round));
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(hwnd_, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));

  // The window joins the served list only after setup is complete, so ServeOverdueWindows never
  // reaches a half-built window.
  SetTimer(hwnd_, kFrameTimer, kFrameTimerMillis, nullptr);
  // Starting the tick clock now means overdue checks measure from creation.
  last_tick_micros_ = NowMicros();
  ThreadWindows().push_back(this);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  return true;
}

void AppWindow::FitFirstSizeToWorkArea() {
  if (!hwnd_) return;
  // The DPI-scaled size is rebuilt from the options and clamped to the work area. A 1200 × 900
  // frame on a 1280 × 720 work area becomes 1200 × 720, centred.
  RECT frame{0, 0, MulDiv(options_.width, dpi_, 96), MulDiv(options_.height, dpi_, 96)};
  AdjustForDpi(frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), static_cast<UINT>(dpi_));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const tvx::Rect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
  const int width = std::min<int>(frame.right - frame.left, work.Width());
  const int height = std::min<int>(frame.bottom - frame.top, work.Height());
  int x = 0, y = 0;
  CentreIn(work, width, height, x, y);
  SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void AppWindow::SetWindowIcon(HICON icon) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  // If conversion fails the surface is given no icon, and DrawTitleBar then draws the dot instead.
  if (IconPixels(icon, w, h, pixels)) surface_.SetIcon(w, h, std::move(pixels));
}

void AppWindow::ReplaceRenderDevice(
    std::function<std::unique_ptr<RenderDevice>(std::unique_ptr<RenderDevice>)> wrap) {
  // wrap receives the new swap-chain device and returns the device the resources will use. The old
  // resources are released before the new device is built. swap_chain_ still points at the inner
  // swap-chain device, so PaintFrame reaches its context.
  if (!hwnd_) return;
  if (resources_) resources_->Release();
  resources_.reset();
  auto device = std::make_unique<SwapChainDevice>(hwnd_, canvas_.factory());
  swap_chain_ = device.get();
  resources_ = std::make_unique<RenderResources>(wrap(std::move(device)));
  // Sized at once to the current client area, since no WM_SIZE follows a device swap.
  resources_->Resize(client_width_, client_height_, false);
  Invalidate();
}

LRESULT CALLBACK AppWindow::StaticProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message carrying the create parameter. Messages that arrive before it
  // go to DefWindowProc because the user data is still zero.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<AppWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->Proc(message, wparam, lparam);
}

// The base hook takes no messages. A derived window overrides it to see messages before input
// handling and the built-in switch.
bool AppWindow::HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

bool AppWindow::IsCaption(float x, float y) {
  // The window buttons are not part of the caption: dragging over them must not move the window.
  const TitleBandLayout band{static_cast<float>(client_width_), scale_, options_.maximise_button};
  return band.PartAt(x, y) == TitleBandPart::Caption;
}

void AppWindow::Invalidate() {
  dirty_ = true;
  // During a paint only dirty_ is set, and a later frame tick turns it into an invalidation.
  // invalid_since_micros_ keeps the first request's time, so lateness is measured from then.
  if (hwnd_ && !in_paint_) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    if (invalid_since_micros_ == 0) invalid_since_micros_ = NowMicros();
  }
}

void AppWindow::PostAction(std::function<void()> action) {
  // Deferred actions run at the next frame tick, outside any paint, in the order they were posted.
  deferred_.push_back(std::move(action));
  Invalidate();
}

bool AppWindow::IsMaximised() const {
  WINDOWPLACEMENT placement = {sizeof(placement)};
  return hwnd_ && GetWindowPlacement(hwnd_, &placement) && placement.showCmd == SW_SHOWMAXIMIZED;
}

int AppWindow::FrameThickness() const {
  // The resize border width: the sizing frame plus the padded border at the window's DPI.
  return MetricForDpi(SM_CXSIZEFRAME, static_cast<UINT>(dpi_)) +
         MetricForDpi(SM_CXPADDEDBORDER, static_cast<UINT>(dpi_));
}

LRESULT AppWindow::HitTest(LPARAM lparam) {
  const POINT screen = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  // Resize edges exist only on a resizable window that is neither full screen nor maximised. The
  // FrameHit value is returned directly as the hit-test code.
  if (options_.resizable && !fullscreen_ && !IsMaximised()) {
    RECT r = {};
    GetWindowRect(hwnd_, &r);
    const FrameHit edge = ResizeEdgeAt({r.left, r.top, r.right, r.bottom}, screen.x, screen.y, FrameThickness());
    if (edge != FrameHit::Client) return static_cast<LRESULT>(edge);
  }
  POINT client = screen;
  ScreenToClient(hwnd_, &client);
  // Full screen has no caption, so nothing there drags the window.
  if (!fullscreen_ && IsCaption(static_cast<float>(client.x), static_cast<float>(client.y))) return HTCAPTION;
  return HTCLIENT;
}

LRESULT AppWindow::Proc(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // HandleMessage can supply its own result. A message the input translator takes returns 0.
  if (HandleMessage(message, wparam, lparam, result)) return result;
  if (OnInputMessage(message, wparam, lparam)) return 0;

  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the frame covers everything; erasing would flicker
    case WM_DESTROY:
      OnDestroyMessage();
      return 0;
    case WM_SIZE:
      OnSize(wparam, lparam);
      return 0;
    case WM_MOVE:
      // Only the trace's screen rectangles change; redraw so it reports them.
      if (surface_.trace_enabled()) Invalidate();
      return 0;
    case WM_DPICHANGED:
      // The new DPI is in the high word of wparam, and lparam points to the suggested window
      // rectangle.
      OnDpiChangedMessage(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_TIMER:
      if (wparam != kFrameTimer) break;
      OnFrameTimer();
      return 0;
    case WM_CLOSE:
      // OnClose decides whether the window closes; returning false keeps it open.
      if (OnClose()) DestroyWindow(hwnd_);
      return 0;
    case WM_SETCURSOR:
      // Cursors over non-client parts are left to the system, so resize arrows still show.
      if (LOWORD(lparam) != HTCLIENT) break;
      SetSurfaceCursor();
      return TRUE;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The minimum size options are in 96-DPI units and are scaled to the current DPI.
      info->ptMinTrackSize.x = MulDiv(options_.min_width, dpi_, 96);
      info->ptMinTrackSize.y = MulDiv(options_.min_height, dpi_, 96);
      return 0;
    }
    case WM_NCCALCSIZE:
      // When wparam is FALSE there is no rectangle array, so default handling applies.
      if (!wparam) break;
      FitClientArea(reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]);
      return 0;
    case WM_NCHITTEST:
      return HitTest(lparam);
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool AppWindow::OnInputMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  POINT origin = {0, 0};
  // Wheel messages carry screen coordinates, so the client origin in screen space is passed to
  // convert them. Other messages keep a zero origin.
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) ClientToScreen(hwnd_, &origin);
  const InputMessageResult r = ApplyInputMessage(input_, message, wparam, lparam, origin);
  if (!r.handled) return false;
  if (message == WM_MOUSELEAVE) tracking_mouse_ = false;
  // Asks for a single WM_MOUSELEAVE. tracking_mouse_ stops repeat requests until that leave
  // arrives and clears the flag.
  if (r.track_leave && !tracking_mouse_) {
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, hwnd_, 0};
    tracking_mouse_ = TrackMouseEvent(&track) != 0;
  }
  if (r.capture) SetCapture(hwnd_);
  if (r.release_capture && GetCapture() == hwnd_) ReleaseCapture();
  Invalidate();
  // Some messages still need default handling after the surface has taken them.
  if (r.system_too) DefWindowProcW(hwnd_, message, wparam, lparam);
  return true;
}

void AppWindow::OnPaint() {
  PAINTSTRUCT ps;
  BeginPaint(hwnd_, &ps);
  invalid_since_micros_ = 0;  // BeginPaint validated the whole window
  // If pacing declines, nothing is drawn, but BeginPaint and EndPaint still validate the window.
  // dirty_ stays set, so a later tick can invalidate again.
  if (pacing_.TryPaint(NowMicros())) PaintFrame();
  EndPaint(hwnd_, &ps);
}

void AppWindow::OnDestroyMessage() {
  // The timer is stopped first, so no WM_TIMER reaches a window being torn down.
  KillTimer(hwnd_, kFrameTimer);
  Forget(this);
  // Paint times and tick counts of the window's life: the Wine checks read them from the log.
  if (stats_.frames > 0) {
    Log(kLogInfo, L"Window \"%s\": %lld frames in %lld ticks, %.1f ms a frame on average, %.1f ms the longest",
        options_.title, stats_.frames, stats_.ticks, stats_.total_micros / 1000.0 / stats_.frames,
        stats_.max_micros / 1000.0);
  }
  OnDestroy();
  // Render resources are released while the window handle still exists, and the canvas is then
  // detached.
  if (resources_) resources_->Release();
  canvas_.Attach(nullptr, 0);
  // Later messages, such as WM_NCDESTROY, go straight to DefWindowProc.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  hwnd_ = nullptr;
  if (options_.quit_on_destroy) PostQuitMessage(0);
}

void AppWindow::OnSize(WPARAM kind, LPARAM size) {
  // Minimising reports a zero size. It is ignored, so the buffers keep their last size.
  if (kind == SIZE_MINIMIZED) return;
  // Floored at 1 so the render resources are never resized to zero.
  client_width_ = std::max(1, static_cast<int>(LOWORD(size)));
  client_height_ = std::max(1, static_cast<int>(HIWORD(size)));
  // in_paint_ tells Resize whether it is being called in the middle of a frame.
  if (resources_) resources_->Resize(client_width_, client_height_, in_paint_);
  Invalidate();
}

void AppWindow::OnDpiChangedMessage(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  scale_ = dpi_ / 96.0f;
  // The window takes the rectangle the system suggests for the new DPI.
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  OnDpiChanged();
  Invalidate();
}

void AppWindow::OnFrameTimer() {
  last_tick_micros_ = NowMicros();
  ++stats_.ticks;
  // Actions are moved out first. An action that posts another one therefore queues it for the next
  // tick instead of extending the list being walked.
  std::vector<std::function<void()>> actions = std::move(deferred_);
  deferred_.clear();
  for (auto& action : actions) action();
  if (!hwnd_) return;  // an action destroyed the window
  const bool tick = Tick();
  // PaintPacing decides, from the tick result, dirty_, an open popup and keyboard focus, whether
  // to repaint.
  if (PaintPacing::ShouldInvalidateOnTick({tick, dirty_, surface_.PopupOpen(), surface_.HasFocus()})) Invalidate();
}

void AppWindow::SetSurfaceCursor() {
  const CursorShape shape = surface_.cursor();
  SetCursor(LoadCursorW(nullptr, shape == CursorShape::IBeam  ? IDC_IBEAM
                                 : shape == CursorShape::Hand ? IDC_HAND
                                                              : IDC_ARROW));
}

// The client area takes the whole window but the resize borders (and, maximised, the part of
// the frame the system pushes off the screen); full screen it takes everything.
void AppWindow::FitClientArea(RECT& r) {
  // Full screen, the client area is the whole window rectangle.
  if (fullscreen_) return;
  const int frame = FrameThickness();
  r.left += frame;
  r.right -= frame;
  r.bottom -= frame;
  // The top is trimmed only when maximised. Otherwise the top resize band lies inside the client
  // area, and HitTest finds it.
  if (IsMaximised()) r.top += frame;
}

void AppWindow::PaintFrame() {
  if (!resources_) return;
  const std::int64_t start = NowMicros();
  in_paint_ = true;
  // A changed generation means BeginFrame rebuilt the device resources, and that time is counted
  // as setup.
  const int generation = resources_->Generation();
  if (!resources_->BeginFrame()) {
    in_paint_ = false;
    // Frame-only input events are dropped even when no frame is drawn, so a click is not replayed
    // later. dirty_ is left set.
    input_.ClearFrameEvents();
    return;
  }
  if (resources_->Generation() != generation) stats_.setup_micros += NowMicros() - start;
  canvas_.Attach(swap_chain_->context(), resources_->Generation());
  canvas_.SetTextScale(scale_);
  input_.scale = scale_;
  // The surface clock is the microsecond start time in milliseconds.
  input_.now_ms = start / 1000;
  input_.dirty = dirty_;
  // Cleared before drawing, so that what the frame itself changes (a click that opens a window or
  // sets a status) is drawn in the next frame instead of waiting for the next input.
  dirty_ = false;
  surface_.BeginFrame(canvas_, input_, static_cast<float>(client_width_), static_cast<float>(client_height_));
  Draw();
  surface_.EndFrame();
  const std::int64_t drawn = NowMicros();
  resources_->EndFrame();
  // Present time is recorded apart from drawing time.
  stats_.present_micros += NowMicros() - drawn;
  in_paint_ = false;
  input_.ClearFrameEvents();
  const std::int64_t took = NowMicros() - start;
  ++stats_.frames;
  stats_.total_micros += took;
  stats_.max_micros = std::max(stats_.max_micros, took);
  // The first frame sets the minimum; later frames only lower it.
  stats_.min_micros = stats_.frames == 1 ? took : std::min(stats_.min_micros, took);
  // The trace line is written after the frame is presented, so it describes what was just drawn.
  if (surface_.trace_enabled()) WriteTrace();
  // A press or hover handled after some widgets drew: show its effect in one more frame.
  if (surface_.NeedsAnotherFrame()) dirty_ = true;
}

void AppWindow::WriteTrace() {
  POINT origin = {0, 0};
  ClientToScreen(hwnd_, &origin);
  // The client origin in screen coordinates lets the trace report rectangles on screen. Nothing is
  // written without a line or an open file.
  auto line = surface_.TakeTraceLine(origin.x, origin.y);
  FILE* file = Trace().Get();
  if (!line || !file) return;
  line->push_back('\n');
  std::fwrite(line->data(), 1, line->size(), file);
  // Flushed after each line, so a reader of the file sees every frame as soon as it is written.
  std::fflush(file);
}

void AppWindow::DrawTitleBar(std::wstring_view title, std::uint32_t dot_colour) {
  Surface& s = surface_;
  const float k = scale_;
  // The band is kTitleBarHeight units tall. Its border line sits half a pixel above the band's
  // bottom edge.
  const float band = kTitleBarHeight * k;
  const float width = static_cast<float>(client_width_);
  s.FillRect({0, 0, width, band}, s.Colour(ThemeColour::Panel));
  s.DrawLine({0, band - 0.5f}, {width, band - 0.5f}, s.Colour(ThemeColour::Border), 1);
  float x = 12 * k;
  // With an icon, an 18-unit square is drawn; otherwise a 9-unit rounded dot in dot_colour. The
  // title starts after whichever was drawn.
  if (s.HasIcon()) {
    const float side = 18 * k;
    s.DrawIcon(Rect::FromSize(x, (band - side) / 2, side, side));
    x += side + 9 * k;
  } else {
    const float side = 9 * k;
    s.FillRoundedRect(Rect::FromSize(x, (band - side) / 2, side, side), 2.5f * k, dot_colour);
    x += side + 10 * k;
  }
  // The title stops kTitleRightMargin units from the right, leaving room for the window buttons.
  s.Text(title, {x, 0, width - kTitleRightMargin * k, band}, TextStyle::Body, TextAlign::Left,
         s.Colour(ThemeColour::Text));
}

// Draws close, then maximise if enabled, then minimise, right to left, each ButtonWidth wide. It
// returns the left edge of the last one drawn so callers can lay out the rest of the band.
// Maximise and minimise go through PostAction, so the window changes state after the paint.
float AppWindow::DrawWindowButtons() {
  Surface& s = surface_;
  const float k = scale_;
  const TitleBandLayout layout{static_cast<float>(client_width_), k, options_.maximise_button};
  const float w = layout.ButtonWidth();
  const float h = layout.Height();
  float right = static_cast<float>(client_width_);
  auto button = [&](std::uint32_t id, auto&& glyph) {
    const Rect rect{right - w, 0, right, h};
    // Traced before the behaviour runs, with a fixed name chosen by id.
    s.TraceWidget(id, "button",
                  id == kCloseButtonId ? L"Close" : id == kMinimiseButtonId ? L"Minimise" : L"Maximise", true, rect);
    bool hovered = false;
    const bool clicked = s.ButtonBehaviour(id, rect, true, &hovered);
    std::uint32_t colour = s.Colour(ThemeColour::TextSecondary);
    if (hovered) {
      const bool close = id == kCloseButtonId;
      s.FillRect(rect, close ? 0xFFE81123u : s.Colour(ThemeColour::ControlHover));
      colour = close ? 0xFFFFFFFFu : s.Colour(ThemeColour::Text);
    }
    glyph(rect.Centre(), 5 * k, 1.3f * k, colour);
    right -= w;
    return clicked;
  };
  if (button(kCloseButtonId, [&](Point c, float r, float lw, std::uint32_t col) {
        s.DrawLine({c.x - r, c.y - r}, {c.x + r, c.y + r}, col, lw);
        s.DrawLine({c.x - r, c.y + r}, {c.x + r, c.y - r}, col, lw);
      })) {
    // Posted rather than sent, so OnClose runs after this paint has ended.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
  if (options_.maximise_button) {
    // Read once per frame to choose between the restore glyph and the maximise glyph.
    const bool maximised = IsMaximised();
    if (button(kMaximiseButtonId, [&](Point c, float r, float lw, std::uint32_t col) {
          if (maximised) {
            const float d = 2 * k;
            s.DrawRoundedRect({c.x - r, c.y - r + d, c.x + r - d, c.y + r}, 0, col, lw);
            s.DrawLine({c.x - r + d, c.y - r}, {c.x + r, c.y - r}, col, lw);
            s.DrawLine({c.x + r, c.y - r}, {c.x + r, c.y + r - d}, col, lw);
          } else {
            s.DrawRoundedRect({c.x - r, c.y - r, c.x + r, c.y + r}, 0, col, lw);
          }
        })) {
      // The lambda captures the handle, not this, and re-reads the placement when it runs, so it
      // toggles from the state at that moment.
      HWND hwnd = hwnd_;
      PostAction([hwnd] {
        WINDOWPLACEMENT p = {sizeof(p)};
        const bool maximised = GetWindowPlacement(hwnd, &p) && p.showCmd == SW_SHOWMAXIMIZED;
        ShowWindow(hwnd, maximised ? SW_RESTORE : SW_MAXIMIZE);
      });
    }
  }
  if (button(kMinimiseButtonId, [&](Point c, float r, float lw, std::uint32_t col) {
        s.DrawLine({c.x - r, c.y}, {c.x + r, c.y}, col, lw);
      })) {
    HWND hwnd = hwnd_;
    PostAction([hwnd] { ShowWindow(hwnd, SW_MINIMIZE); });
  }
  return right;
}

void AppWindow::ToggleFullscreen() {
  if (!hwnd_) return;
  // Changing style and position inside a paint is deferred to the next tick through PostAction.
  if (in_paint_) {
    PostAction([this] { ToggleFullscreen(); });
    return;
  }
  if (!fullscreen_) {
    WINDOWPLACEMENT placement = {sizeof(placement)};
    MONITORINFO monitor = {sizeof(monitor)};
    if (!GetWindowPlacement(hwnd_, &placement) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      // If either query fails, nothing changes.
      return;
    }
    // The saved placement and style bring back the windowed state. fullscreen_ is set before the
    // frame changes so WM_NCCALCSIZE, triggered by SWP_FRAMECHANGED, gives the whole window to the
    // client area.
    saved_placement_ = placement;
    saved_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    fullscreen_ = true;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    const RECT& m = monitor.rcMonitor;
    // Sized to the monitor rectangle, not its work area.
    SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    fullscreen_ = false;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, saved_style_);
    // The style is restored first, then the placement, and SWP_FRAMECHANGED then has the frame
    // recomputed for that style.
    SetWindowPlacement(hwnd_, &saved_placement_);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  Invalidate();
}

std::optional<WindowPlacement> AppWindow::CurrentPlacement() const {
  WINDOWPLACEMENT p = {sizeof(p)};
  if (!hwnd_ || !GetWindowPlacement(hwnd_, &p)) return std::nullopt;
  // Full screen, the placement to keep is the one full screen will go back to.
  const WINDOWPLACEMENT& kept = fullscreen_ ? saved_placement_ : p;
  const RECT& r = kept.rcNormalPosition;
  // The size comes from the normal position, and maximised is read from showCmd.
  return WindowPlacement{r.left, r.top, r.right - r.left, r.bottom - r.top, kept.showCmd == SW_SHOWMAXIMIZED};
}

namespace {
BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
  // Collects each monitor's rectangle; returning TRUE continues the enumeration.
  reinterpret_cast<std::vector<tvx::Rect>*>(data)->push_back({rect->left, rect->top, rect->right, rect->bottom});
  return TRUE;
}
}  // namespace

bool AppWindow::RestorePlacement(const WindowPlacement& saved) {
  if (!hwnd_) return false;
  std::vector<tvx::Rect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  // CanRestorePlacement judges the saved rectangle against the monitor list. When it refuses, the
  // window stays as it is.
  if (!CanRestorePlacement(saved, monitors)) return false;
  SetWindowPos(hwnd_, nullptr, saved.x, saved.y, saved.w, saved.h, SWP_NOZORDER | SWP_NOACTIVATE);
  // The normal rectangle is set first, so maximising happens on the monitor holding it and a later
  // restore returns there.
  if (saved.maximised) ShowWindow(hwnd_, SW_MAXIMIZE);
  return true;
}

}  // namespace tvx::ui
