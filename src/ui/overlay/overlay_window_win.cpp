/*
 * Implements the overlay as a click-through, top-most layered window backed by a 32-bit DIB that a
 * Direct2D DC render target draws into. Parts owns every handle and COM object and is itself the
 * OverlayTarget, so the OverlayRenderer it holds decides what to paint while Parts binds, draws
 * and presents. Create builds everything in order and keeps the result only when every step
 * succeeds; SetBounds remakes the surface on a size or position change. A lost render target is
 * released and remade, or tried again on the next render.
 */
#include "ui/overlay/overlay_window_win.h"

#include <d2d1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <string_view>
#include <utility>

#include "foundation/error_text.h"
#include "ui/overlay/bmp_file.h"
#include "ui/annotations/annotation_painter.h"
#include "ui/win/direct2d_canvas_win.h"

namespace tvx {

using Microsoft::WRL::ComPtr;

namespace {

// Top-most, click-through, layered, never activated, and kept off the taskbar as a tool window.
constexpr DWORD kOverlayExStyle = WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_LAYERED |
                                  WS_EX_NOACTIVATE;  // 0x080800A8
// KeepOnTop re-asserts the top-most place no more often than this.
constexpr ULONGLONG kTopmostIntervalMs = 1000;

LRESULT CALLBACK OverlayProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Background erase and activation are refused, and hit tests fall through so clicks reach the
    // windows below.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Checks that Direct2D takes a figure of the painter.
HRESULT TryGeometry(ID2D1Factory* factory, const ui::Path& path) {
  // Only Move and Line segments are fed in, as one closed figure; other verbs are skipped, and a
  // path with none of them just closes an empty geometry.
  ComPtr<ID2D1PathGeometry> geometry;
  ComPtr<ID2D1GeometrySink> sink;
  HRESULT hr = factory->CreatePathGeometry(geometry.GetAddressOf());
  if (SUCCEEDED(hr)) hr = geometry->Open(sink.GetAddressOf());
  if (FAILED(hr)) return hr;
  sink->SetFillMode(D2D1_FILL_MODE_WINDING);
  bool first = true;
  for (const ui::Path::Segment& s : path.segments()) {
    if (s.verb == ui::Path::Verb::Move || s.verb == ui::Path::Verb::Line) {
      if (first) {
        sink->BeginFigure(D2D1::Point2F(s.p[0].x, s.p[0].y), D2D1_FIGURE_BEGIN_FILLED);
        first = false;
      } else {
        sink->AddLine(D2D1::Point2F(s.p[0].x, s.p[0].y));
      }
    }
  }
  if (!first) sink->EndFigure(D2D1_FIGURE_END_CLOSED);
  return sink->Close();
}

// The canvas reports factory failures in its own words; the overlay's texts name the factory.
std::wstring FactoryError(const std::wstring& canvasError) {
  using Rename = std::pair<std::wstring_view, std::wstring_view>;
  for (const auto& [from, to] : {Rename{L"Direct2D unavailable: ", L"D2D factory: "},
                                 Rename{L"DirectWrite unavailable: ", L"DirectWrite factory: "}}) {
    // "Direct2D unavailable: X" becomes "D2D factory: X"; any other text is returned as it is.
    if (canvasError.starts_with(from)) return std::wstring(to) + canvasError.substr(from.size());
  }
  return canvasError;
}

}  // namespace

// Declared in the order they are made; released in reverse.
struct OverlayWindow::Parts final : OverlayTarget {
  HWND window = nullptr;
  HDC memoryDc = nullptr;
  HBITMAP surface = nullptr;
  HGDIOBJ replaced = nullptr;
  std::uint32_t* bits = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  bool shown = false;
  ui::Direct2DCanvas canvas;  // the factories; draws into the target below
  ComPtr<IDWriteFactory> text;
  ComPtr<IDWriteTextFormat> labelFormat;
  ComPtr<ID2D1DCRenderTarget> target;
  ComPtr<ID2D1DeviceContext> context;  // the target's drawing interface, as the canvas takes it
  int generation = 0;
  OverlayRenderer renderer{1, 1};
  ULONGLONG lastTopmostTick = 0;

  // The render target goes before the factories, then the surface and the window.
  ~Parts() override {
    ReleaseTarget();
    labelFormat.Reset();
    text.Reset();
    FreeSurface();
    if (window) DestroyWindow(window);
  }

  void FreeSurface() {
    // The original bitmap is selected back before the DIB is deleted, since a bitmap still
    // selected into a DC cannot be deleted.
    if (memoryDc && replaced) SelectObject(memoryDc, replaced);
    if (surface) DeleteObject(surface);
    if (memoryDc) DeleteDC(memoryDc);
    memoryDc = nullptr;
    surface = nullptr;
    replaced = nullptr;
    bits = nullptr;
  }

  bool MakeSurface(int w, int h) {
    FreeSurface();
    memoryDc = CreateCompatibleDC(nullptr);
    if (!memoryDc) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes row 0 the top row, matching Direct2D's layout and the bounds of the
    // window.
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    surface = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // On any failure everything is freed, so bits is null again and Ready reports false.
    if (!surface || !pixels) {
      FreeSurface();
      return false;
    }
    bits = static_cast<std::uint32_t*>(pixels);
    replaced = SelectObject(memoryDc, surface);
    return true;
  }

  void ReleaseTarget() {
    // The canvas is detached before the interfaces it draws through are released.
    canvas.Attach(nullptr, generation);
    context.Reset();
    target.Reset();
  }

  bool MakeTarget() {
    ReleaseTarget();
    const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96.0f, 96.0f);
    // Render targets of a Direct2D 1.1 factory are device contexts too (Windows 8 and later).
    if (FAILED(canvas.factory()->CreateDCRenderTarget(&properties, target.GetAddressOf())) ||
        FAILED(target.As(&context))) {
      ReleaseTarget();
      return false;
    }
    target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // Each new target gets a higher generation number, which is passed to the canvas with it.
    canvas.Attach(context.Get(), ++generation);
    return true;
  }

  // OverlayTarget
  bool Ready() override {
    if (!window || !bits) return false;
    // A target lost earlier and not made again then is tried once per render.
    return context != nullptr || MakeTarget();
  }
  ui::Canvas& BeginDraw() override {
    const RECT whole{0, 0, width, height};
    // Bound to the DIB again on every draw, so a surface remade by SetBounds is picked up.
    target->BindDC(memoryDc, &whole);
    target->BeginDraw();
    return canvas;
  }
  OverlayDrawResult EndDraw() override {
    const HRESULT hr = target->EndDraw();
    // Flushes GDI's batched work before the DIB is handed to the window manager.
    GdiFlush();
    if (hr == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) return OverlayDrawResult::RecreateTarget;
    return SUCCEEDED(hr) ? OverlayDrawResult::Ok : OverlayDrawResult::Failed;
  }
  void RecreateTarget() override { MakeTarget(); }
  bool Present(const Rect* region) override {
    POINT position{x, y};
    SIZE size{width, height};
    POINT origin{0, 0};
    // Per-pixel alpha with full constant opacity, which expects the premultiplied pixels the
    // target writes.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    RECT dirty{};
    UPDATELAYEREDWINDOWINFO info{};
    info.cbSize = sizeof(info);
    info.hdcDst = nullptr;
    info.pptDst = &position;
    info.psize = &size;
    info.hdcSrc = memoryDc;
    info.pptSrc = &origin;
    info.pblend = &blend;
    info.dwFlags = ULW_ALPHA;
    if (region) {
      dirty = {region->left, region->top, region->right, region->bottom};
      info.prcDirty = &dirty;
    }
    return UpdateLayeredWindowIndirect(window, &info) != FALSE;
  }
  void KeepOnTop() override { PutOnTop(false); }

  void PutOnTop(bool now) {
    const ULONGLONG tick = GetTickCount64();
    // `now` skips the one-second limit; the first call always goes through because the tick starts
    // at 0.
    if (!now && lastTopmostTick != 0 && tick - lastTopmostTick < kTopmostIntervalMs) return;
    lastTopmostTick = tick;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
};

OverlayWindow::OverlayWindow() = default;
OverlayWindow::~OverlayWindow() = default;

bool OverlayWindow::Create(HINSTANCE instance, const Rect& rect, std::wstring& error) {
  Destroy();
  // The class is registered once per process; an already-existing class counts as registered.
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OverlayProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      error = L"Overlay class registration failed: " + ErrorText(LastErrorHresult());
      return false;
    }
    registered = true;
  }
  if (rect.Width() < 1 || rect.Height() < 1) {
    error = L"Empty overlay region.";
    return false;
  }
  // Built in a local unique_ptr: any failure below returns and its destructor frees what was made,
  // leaving parts_ reset by Destroy.
  auto parts = std::make_unique<Parts>();
  Parts& p = *parts;
  p.x = rect.left;
  p.y = rect.top;
  p.width = rect.Width();
  p.height = rect.Height();
  p.window = CreateWindowExW(kOverlayExStyle, kClassName, L"Tavrix overlay", WS_POPUP, p.x, p.y, p.width, p.height,
                             nullptr, nullptr, instance, nullptr);
  if (!p.window) {
    error = L"Overlay window creation failed: " + ErrorText(LastErrorHresult());
    return false;
  }
  if (!p.MakeSurface(p.width, p.height)) {
    error = L"Overlay surface allocation failed.";
    return false;
  }
  std::wstring canvasError;
  if (!p.canvas.Init(canvasError)) {
    error = FactoryError(canvasError);
    return false;
  }
  HRESULT hr = DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(p.text.GetAddressOf()));
  if (FAILED(hr)) {
    error = L"DirectWrite factory: " + ErrorText(static_cast<std::uint32_t>(hr));
    return false;
  }
  // Labels use the painter's font family and weight at 14, left-aligned and vertically centred.
  hr = p.text->CreateTextFormat(ui::kAnnotationFontFamily, nullptr,
                                static_cast<DWRITE_FONT_WEIGHT>(ui::kAnnotationFontWeight), DWRITE_FONT_STYLE_NORMAL,
                                DWRITE_FONT_STRETCH_NORMAL, 14.0f, L"en-us",
                                p.labelFormat.GetAddressOf());
  if (SUCCEEDED(hr)) hr = p.labelFormat->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
  if (SUCCEEDED(hr)) hr = p.labelFormat->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  if (FAILED(hr)) {
    error = L"Label font: " + ErrorText(static_cast<std::uint32_t>(hr));
    return false;
  }
  // The painter's figures are made per paint; here only whether Direct2D takes them.
  if (FAILED(hr = TryGeometry(p.canvas.factory(), ui::Figures().arrowHead))) {
    error = L"Arrow geometry: " + ErrorText(static_cast<std::uint32_t>(hr));
    return false;
  }
  if (FAILED(hr = TryGeometry(p.canvas.factory(), ui::Figures().cursor))) {
    error = L"Cursor geometry: " + ErrorText(static_cast<std::uint32_t>(hr));
    return false;
  }
  if (!p.MakeTarget()) {
    error = L"D2D render target failed.";
    return false;
  }
  // The renderer takes the real size so its first render paints and presents the whole window.
  p.renderer.Resize(p.width, p.height);
  // Created hidden; SetVisible shows it.
  ShowWindow(p.window, SW_HIDE);
  parts_ = std::move(parts);
  return true;
}

void OverlayWindow::Destroy() { parts_.reset(); }

bool OverlayWindow::created() const { return parts_ != nullptr; }

bool OverlayWindow::SetBounds(const Rect& rect) {
  if (!parts_ || rect.Width() < 1 || rect.Height() < 1) return false;
  Parts& p = *parts_;
  // An unchanged rectangle does nothing and still reports success.
  if (rect.left == p.x && rect.top == p.y && rect.Width() == p.width && rect.Height() == p.height) return true;
  // On failure the old size and position are kept, but the old surface is already freed.
  if (!p.MakeSurface(rect.Width(), rect.Height())) return false;
  p.x = rect.left;
  p.y = rect.top;
  p.width = rect.Width();
  p.height = rect.Height();
  // Moved and resized as top-most without taking activation.
  SetWindowPos(p.window, HWND_TOPMOST, p.x, p.y, p.width, p.height, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  p.renderer.Resize(p.width, p.height);
  return true;
}

void OverlayWindow::SetVisible(bool visible) {
  if (!parts_) return;
  parts_->shown = visible;
  if (visible) {
    ShowWindow(parts_->window, SW_SHOWNOACTIVATE);
    // Brought to the top at once on show, ignoring the one-second limit.
    parts_->PutOnTop(true);
  } else {
    ShowWindow(parts_->window, SW_HIDE);
  }
}

OverlayRenderOutcome OverlayWindow::Render(const AnnotationSnapshot& snapshot, std::uint64_t nowMs) {
  if (!parts_) return OverlayRenderOutcome::NotReady;
  return parts_->renderer.Render(snapshot, nowMs, *parts_);
}

HWND OverlayWindow::hwnd() const { return parts_ ? parts_->window : nullptr; }

Rect OverlayWindow::bounds() const {
  if (!parts_) return {};
  return {parts_->x, parts_->y, parts_->x + parts_->width, parts_->y + parts_->height};
}

bool OverlayWindow::visible() const { return parts_ && parts_->shown; }

const std::uint32_t* OverlayWindow::pixels() const { return parts_ ? parts_->bits : nullptr; }

const OverlayRenderer* OverlayWindow::renderer() const { return parts_ ? &parts_->renderer : nullptr; }

bool OverlayWindow::SaveSurface(const std::string& path, std::wstring& error) const {
  const std::uint32_t* surface = pixels();
  if (surface == nullptr) {
    error = L"No overlay surface.";
    return false;
  }
  const Rect area = bounds();
  const auto width = static_cast<std::uint32_t>(area.Width());
  // The DIB is top-down and 4 bytes a pixel, so its rows are width*4 apart and SaveBmp32 writes
  // them bottom-up as a BMP needs.
  if (!SaveBmp32(path, reinterpret_cast<const std::uint8_t*>(surface), width, static_cast<std::uint32_t>(area.Height()),
                 width * 4)) {
    error = L"Could not write the overlay file.";
    return false;
  }
  return true;
}

}  // namespace tvx
