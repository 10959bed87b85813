#include "host/picture_streamer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/clock.h"
#include "foundation/com_apartment.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "host/shared_screens.h"
#include "media/encode_settings.h"

namespace tvx {
namespace {

constexpr std::int64_t kCursorRefreshMicros = 33'000;
constexpr std::int64_t kSleepSliceMicros = 50'000;  // pauses look at the stop flag this often
// While nobody watches, the loop still lets departed viewers and finished admissions go this often,
// and captures one frame this often.
constexpr std::int64_t kIdleUpkeepMicros = 100'000;
constexpr std::int64_t kIdleCaptureMicros = 1'000'000;

}  // namespace

PictureStreamer::PictureStreamer(Setup setup) : s_(std::move(setup)), pool_(s_.encoderFactory) {
  pool_.SetCpuAccount(s_.cpu);
}

PictureStreamer::~PictureStreamer() { Stop(); }

bool PictureStreamer::Open(std::unique_ptr<ScreenCapture> capture, const ShareOptions& options,
                           std::wstring& error) {
  stop_.store(false);
  capture_ = std::move(capture);
  if (!capture_ || !OpenCapture(options, options.halfResolution ? 2 : 1, error)) {
    if (capture_) capture_->Close();
    capture_.reset();
    pool_.Stop();
    poolScale_ = 0;
    return false;
  }
  deadline_ = 0;
  lastCursorRefresh_ = 0;
  statistics_ = StreamStatistics{};
  idleSince_ = 0;
  nextIdleCapture_ = 0;
  ClearProblem();
  return true;
}

void PictureStreamer::StartThread() { thread_ = std::thread(&PictureStreamer::StreamLoop, this); }

void PictureStreamer::Stop() {
  stop_.store(true);
  s_.roster.WakeWaiters();
  if (thread_.joinable()) thread_.join();
  if (capture_) capture_->Close();
  capture_.reset();
  pool_.Stop();
  poolScale_ = 0;
}

// --- What other threads read ---------------------------------------------------------------------

ScreenDescription PictureStreamer::Description() const {
  std::lock_guard lock(publishLock_);
  return description_;
}

MonitorList PictureStreamer::Monitors() const {
  MonitorList list;
  std::lock_guard lock(publishLock_);
  list.sharedIndex = description_.monitorIndex;
  for (const MonitorInfo& monitor : sharedMonitors_) {
    MonitorEntry entry;
    entry.index = monitor.index;
    entry.left = monitor.desktopRect.left;
    entry.top = monitor.desktopRect.top;
    entry.width = static_cast<std::uint32_t>(std::max(monitor.desktopRect.Width(), 0));
    entry.height = static_cast<std::uint32_t>(std::max(monitor.desktopRect.Height(), 0));
    entry.primary = monitor.main;
    entry.deviceName = WideToUtf8(monitor.deviceName);
    list.monitors.push_back(std::move(entry));
  }
  return list;
}

bool PictureStreamer::IsShared(std::uint32_t index) const {
  std::lock_guard lock(publishLock_);
  return ContainsScreen(sharedMonitors_, index);
}

std::vector<MonitorInfo> PictureStreamer::ShareScreens(const std::vector<MonitorInfo>& attached, std::uint32_t mask) {
  std::lock_guard lock(publishLock_);
  if (!attached.empty()) {
    sharedMonitors_ = SharedScreens(attached, mask);
    description_.monitorCount = static_cast<std::uint32_t>(sharedMonitors_.size());
  }
  return sharedMonitors_;
}

Rect PictureStreamer::CaptureRect() const {
  std::lock_guard lock(publishLock_);
  return pointerRect_;
}

std::wstring PictureStreamer::CaptureProblem() const {
  std::lock_guard lock(publishLock_);
  return problem_;
}

void PictureStreamer::ReportProblem(const std::wstring& text) {
  {
    std::lock_guard lock(publishLock_);
    problem_ = text;
  }
  hasProblem_ = !text.empty();
  s_.raise(ServerEvent::Status, text);
}

void PictureStreamer::ClearProblem() {
  if (!hasProblem_) return;
  hasProblem_ = false;
  std::lock_guard lock(publishLock_);
  problem_.clear();
}

// --- The streaming thread ------------------------------------------------------------------------

void PictureStreamer::SleepWhileRunning(std::int64_t untilMicros) {
  for (;;) {
    const std::int64_t now = NowMicros();
    if (now >= untilMicros || !GoesOn()) return;
    SleepUntil(std::min(untilMicros, now + kSleepSliceMicros));
  }
}

void PictureStreamer::StreamLoop() {
  ThreadCpuCharge cpu(s_.cpu);
  ComApartment apartment;
  while (GoesOn()) {
    const ShareOptions options = s_.settings.Get();
    const std::uint32_t scale = options.halfResolution ? 2 : 1;
    const std::uint32_t rate = FrameRateForLevel(options.frameRate, level_.level());
    const std::int64_t period = 1'000'000 / std::max<std::uint32_t>(rate, 1);

    // Upkeep first, whatever the capture does below: while it keeps failing (a locked PC, the
    // secure desktop) departed viewers must still be joined and finished admissions let go.
    s_.upkeep();
    if (!EnsureCapture(options, scale)) continue;
    if (WaitForViewer()) continue;
    CaptureTurn(options, scale, period);
  }
}

bool PictureStreamer::EnsureCapture(const ShareOptions& options, std::uint32_t scale) {
  std::wstring error;
  if (s_.settings.TakeMonitorChange()) {
    capture_->Close();
    if (!OpenCapture(options, scale, error)) {
      ReportProblem(error);
    } else {
      ResetAllViewers();
      s_.raise(ServerEvent::ScreensChanged, {});
    }
  }
  if (!capture_->IsOpen()) {
    if (!capture_->Open(options.monitor, error)) {
      ReportProblem(error);
      SleepWhileRunning(NowMicros() + 500'000);
      return false;
    }
    if (!PoolFitsCapture(scale)) poolScale_ = 0;  // rebuilt just below
    if (poolScale_ == scale) OnCaptureOpened(options);
  }
  if (scale != poolScale_) {
    if (!BuildPool(scale, error)) {
      ReportProblem(error);
      SleepWhileRunning(NowMicros() + 500'000);
      return false;
    }
    OnCaptureOpened(options);
  }
  return true;
}

bool PictureStreamer::WaitForViewer() {
  if (s_.roster.AnyWatching()) {
    idleSince_ = 0;
    return false;
  }
  const std::int64_t now = NowMicros();
  if (idleSince_ == 0) {
    idleSince_ = now;
    // Nothing is sent to nobody; the figures say so.
    kbps_.store(0);
    framesPerSecond_.store(0);
    tilesPerSecond_.store(0);
  }
  // A rare frame keeps a lost display or a locked desktop noticed (and its problem shown) while
  // nobody watches; it costs a thirtieth of streaming to nobody.
  if (now >= nextIdleCapture_) {
    nextIdleCapture_ = now + kIdleCaptureMicros;
    return false;
  }
  const auto wait = std::min<std::int64_t>(kIdleUpkeepMicros, nextIdleCapture_ - now);
  if (!s_.roster.WaitForWatcher(std::chrono::microseconds(wait), stop_)) return true;
  // The viewer that woke us is owed the whole picture: the frame taken next brings the framebuffer
  // up to date (a still screen leaves it as it is) and every tile of it goes out.
  idleSince_ = 0;
  deadline_ = 0;
  return false;
}

void PictureStreamer::CaptureTurn(const ShareOptions& options, std::uint32_t scale, std::int64_t period) {
  // Capped so that a stop is noticed quickly even at the lowest frame rates.
  const std::uint32_t timeoutMs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(period / 1000, 1, 100));
  std::wstring error;
  switch (capture_->AcquireFrame(timeoutMs)) {
    case CaptureResult::Changed:
      ClearProblem();
      StreamChangedTurn(options, scale, capture_->changed(), true);
      RefreshHostCursor(false);
      deadline_ = NextFrameDeadline(deadline_, NowMicros(), period);
      SleepWhileRunning(deadline_);
      break;
    case CaptureResult::Idle:
      ClearProblem();
      // A viewer that joined or asked for a full picture would otherwise wait for the screen to
      // change, which on a still screen may be never; the framebuffer still holds the picture. A
      // still screen is also when the extended picture's lossy tiles are sent again exactly.
      if (FullRefreshWaiting() || RefinementWaiting()) {
        StreamChangedTurn(options, scale, TileSet{}, false);
        deadline_ = NextFrameDeadline(deadline_, NowMicros(), period);
        SleepWhileRunning(deadline_);
      }
      RefreshHostCursor(false);
      break;
    case CaptureResult::Deferred:
      RefreshHostCursor(true);
      SleepWhileRunning(NowMicros() + 120'000);
      break;
    case CaptureResult::Reopened:
      if (!PoolFitsCapture(scale) && !BuildPool(scale, error)) {
        ReportProblem(error);
        SleepWhileRunning(NowMicros() + 400'000);
        break;
      }
      ClearProblem();
      OnCaptureOpened(options);
      break;
    case CaptureResult::DeviceLost:
      capture_->Close();
      ReportProblem(L"Lost the graphics device - reconnecting to the display.");
      SleepWhileRunning(NowMicros() + 400'000);
      break;
  }
}

// --- Opening the capture ------------------------------------------------------------------------

bool PictureStreamer::BuildPool(std::uint32_t scale, std::wstring& error) {
  const std::uint32_t workers = EncoderWorkerCount(s_.processorCount);
  const std::uint32_t width = ScaledEdge(capture_->width(), scale);
  const std::uint32_t height = ScaledEdge(capture_->height(), scale);
  if (!pool_.Build(workers, width, height, error)) {
    poolScale_ = 0;
    return false;
  }
  halfScale_.reset();
  if (scale >= 2) {
    halfScale_ = TileEncoder::Create(width, height, s_.encoderFactory, error);
    if (!halfScale_) {
      poolScale_ = 0;
      return false;
    }
  }
  halfScaleFresh_ = true;
  extended_.Reset(width, height, capture_->tileSize() / scale, capture_->tilesX(), capture_->tilesY());
  poolScale_ = scale;
  return true;
}

bool PictureStreamer::PoolFitsCapture(std::uint32_t scale) const {
  return pool_.width() == ScaledEdge(capture_->width(), scale) && pool_.height() == ScaledEdge(capture_->height(), scale);
}

bool PictureStreamer::OpenCapture(const ShareOptions& options, std::uint32_t scale, std::wstring& error) {
  if (!capture_->Open(options.monitor, error)) return false;
  if (!BuildPool(scale, error)) {
    capture_->Close();
    return false;
  }
  RebuildDescription(options);
  return true;
}

void PictureStreamer::OnCaptureOpened(const ShareOptions& options) {
  ClearProblem();
  RebuildDescription(options);
  ResetAllViewers();
  s_.raise(ServerEvent::ScreensChanged, {});
}

ScreenDescription PictureStreamer::DescribeCapture(const ShareOptions& options, std::uint32_t monitorCount) const {
  const std::uint32_t scale = std::max<std::uint32_t>(poolScale_, 1);
  ScreenDescription d;
  const Rect& rect = capture_->desktopRect();
  d.left = rect.left;
  d.top = rect.top;
  d.monitorWidth = static_cast<std::uint32_t>(std::max(rect.Width(), 0));
  d.monitorHeight = static_cast<std::uint32_t>(std::max(rect.Height(), 0));
  d.width = ScaledEdge(capture_->width(), scale);
  d.height = ScaledEdge(capture_->height(), scale);
  d.tileWidth = static_cast<std::uint16_t>(capture_->tileSize() / scale);
  d.tileHeight = d.tileWidth;
  d.columns = static_cast<std::uint16_t>(capture_->tilesX());
  d.rows = static_cast<std::uint16_t>(capture_->tilesY());
  d.monitorIndex = capture_->monitorIndex();
  d.monitorCount = monitorCount;
  d.quality = options.quality;
  d.frameRate = options.frameRate;
  d.rotation = static_cast<std::uint8_t>(capture_->rotation() & 3);
  return d;
}

void PictureStreamer::RebuildDescription(const ShareOptions& options) {
  // The shared screens may have changed since the turn copied the settings.
  std::vector<MonitorInfo> shared = SharedScreens(s_.monitors(), s_.settings.AllowedMonitors());
  if (shared.empty()) {
    // No enumeration (a synthetic source, or a platform without one): offer what is captured.
    MonitorInfo captured;
    captured.index = capture_->monitorIndex();
    captured.desktopRect = capture_->desktopRect();
    captured.main = captured.desktopRect.left == 0 && captured.desktopRect.top == 0;
    captured.rotation = static_cast<std::uint8_t>(capture_->rotation());
    captured.deviceName = capture_->SourceName();
    shared.push_back(captured);
  }
  const ScreenDescription d = DescribeCapture(options, static_cast<std::uint32_t>(shared.size()));
  const Rect rect = capture_->desktopRect();
  {
    std::lock_guard lock(publishLock_);
    description_ = d;
    sharedMonitors_ = std::move(shared);
    pointerRect_ = rect;
  }
  s_.input.SetRegion(rect);
}

void PictureStreamer::ResetAllViewers() {
  for (const auto& session : s_.roster.Watching()) {
    session->RequestFullRefresh();
    session->owedTiles().reset();
    session->lossyTiles().reset();
    // A waiting batch belongs to the old picture; every tile is owed anew anyway.
    session->pictureQueue().ResetPicture();
  }
  if (capture_) capture_->RequestFullRefresh();
}

// --- One turn --------------------------------------------------------------------------------------

bool PictureStreamer::FullRefreshWaiting() const {
  const ViewerRoster::Sessions watching = s_.roster.Watching();
  return std::any_of(watching.begin(), watching.end(), [](const auto& s) { return s->FullRefreshWanted(); });
}

bool PictureStreamer::RefinementWaiting() const {
  const std::int64_t now = NowMicros();
  for (const auto& session : s_.roster.Watching()) {
    if (!session->PictureForms() || session->pictureQueue().OutboxFull()) continue;
    if (extended_.RefinementDue(session->lossyTiles(), session->owedTiles(), now)) return true;
  }
  return false;
}

ConstPixelView PictureStreamer::ScaledPicture(std::uint32_t scale, const TileSet& changed) {
  if (scale < 2 || !halfScale_) {
    return {capture_->framebuffer(), capture_->width(), capture_->height(), capture_->stride()};
  }
  const TileSource source{capture_->framebuffer(), capture_->stride(), capture_->width(), capture_->height(), scale};
  const std::uint32_t tileSize = capture_->tileSize();
  for (std::uint32_t t = 0; t < capture_->tilesX() * capture_->tilesY(); ++t) {
    if (!halfScaleFresh_ && !changed.test(t)) continue;
    halfScale_->CopyTileIn(source, (t % capture_->tilesX()) * tileSize, (t / capture_->tilesX()) * tileSize, tileSize,
                           tileSize);
  }
  halfScaleFresh_ = false;
  return {halfScale_->bitmap(), halfScale_->width(), halfScale_->height(), halfScale_->width() * 4};
}

std::vector<CopyRect> PictureStreamer::CaptureCopies(std::uint32_t scale) const {
  std::vector<CopyRect> copies;
  if (scale != 1) return copies;  // a move by an odd number of pixels has no half-scale copy
  for (const MoveRect& move : capture_->moves()) {
    const Rect& d = move.destination;
    if (move.sourceX < 0 || move.sourceY < 0 || d.left < 0 || d.top < 0 || d.right <= d.left || d.bottom <= d.top) {
      return {};  // not a copy the viewer could make: the tiles go instead
    }
    const PixelRect destination{static_cast<std::uint32_t>(d.left), static_cast<std::uint32_t>(d.top),
                                static_cast<std::uint32_t>(d.Width()), static_cast<std::uint32_t>(d.Height())};
    copies.push_back(
        CopyRect{static_cast<std::uint32_t>(move.sourceX), static_cast<std::uint32_t>(move.sourceY), destination});
  }
  return copies;
}

void PictureStreamer::StreamChangedTurn(const ShareOptions& options, std::uint32_t scale, const TileSet& changed,
                                        bool captured) {
  builder_.BeginTurn(capture_->tilesX(), capture_->tilesY());
  const ConstPixelView picture = ScaledPicture(scale, changed);
  const ViewerRoster::Sessions sessions = s_.roster.Watching();
  if (sessions.empty()) {
    // A frame taken while nobody watches only looks at the capture (and keeps the host's copy of
    // the picture current).
    extended_.EndTurn(picture, changed);
    capture_->SetRollingRefresh(true);
    return;
  }
  const auto extendedViewer = [](const auto& s) { return s->PictureForms(); };
  const bool anyExtended = std::any_of(sessions.begin(), sessions.end(), extendedViewer);
  capture_->SetRollingRefresh(!std::all_of(sessions.begin(), sessions.end(), extendedViewer));
  if (anyExtended) {
    extended_.BeginTurn(picture, changed, captured ? CaptureCopies(scale) : std::vector<CopyRect>{}, NowMicros());
  }

  std::vector<ClientSession*> needy;
  std::vector<ClientSession*> extendedNeedy;
  std::vector<bool> chain;
  bool late = false;
  for (const auto& session : sessions) {
    const bool full = session->TakeFullRefresh();
    const bool waiting = session->pictureQueue().OutboxFull();
    late = late || waiting;
    if (session->PictureForms()) {
      // A batch that will follow the waiting one may build on it; one that replaces it may not.
      const bool chained = waiting && session->pictureQueue().CanChain();
      const TileSet inFlight = waiting && !chained ? session->pictureQueue().WaitingTiles() : TileSet{};
      if (extended_.AddViewer(session->owedTiles(), session->lossyTiles(), full, inFlight, waiting)) {
        extendedNeedy.push_back(session.get());
        chain.push_back(chained);
      }
    } else if (builder_.AddViewer(session->owedTiles(), full, changed)) {
      needy.push_back(session.get());
    }
  }

  std::uint32_t encoded = 0;
  if (!needy.empty() || !extendedNeedy.empty()) {
    const std::vector<FormTask>* forms = extendedNeedy.empty() ? nullptr : &extended_.Plan();
    encoded = EncodeTurn(options, scale, forms, picture);
    const std::uint32_t turn = ++turnCounter_;
    for (ClientSession* session : needy) {
      std::optional<PictureBatch> batch = builder_.Build(turn, session->owedTiles());
      if (batch) session->DeliverPicture(std::move(*batch), session->owedTiles(), false);
    }
    for (std::size_t i = 0; i < extendedNeedy.size(); ++i) {
      ClientSession* session = extendedNeedy[i];
      std::optional<PictureBatch> batch = extended_.Build(i, turn, session->owedTiles(), session->lossyTiles());
      if (batch) session->DeliverPicture(std::move(*batch), session->owedTiles(), chain[i]);
    }
  }
  extended_.EndTurn(picture, changed);
  PublishTurn(sessions, encoded, late);
}

std::uint32_t PictureStreamer::EncodeTurn(const ShareOptions& options, std::uint32_t scale,
                                          const std::vector<FormTask>* forms, const ConstPixelView& picture) {
  const std::vector<std::uint32_t> tiles = builder_.TileList();
  const EncodeSettings encode = EncodeSettingsForLevel(options.quality, options.compressColour, level_.level());
  EncodeJob& job = pool_.job();
  job.tiles = tiles.empty() ? nullptr : &tiles;
  job.results = &builder_.results();
  job.forms = forms;
  job.formResults = forms ? &extended_.results() : nullptr;
  job.formPicture = picture;
  job.formSettings = encode;
  job.framebuffer = capture_->framebuffer();
  job.stride = capture_->stride();
  job.tilesX = capture_->tilesX();
  job.tileSize = capture_->tileSize();
  job.width = capture_->width();
  job.height = capture_->height();
  job.scale = scale;
  job.quality = encode.quality;
  job.subsample420 = encode.subsample420;
  return pool_.RunBatch();
}

void PictureStreamer::PublishTurn(const ViewerRoster::Sessions& sessions, std::uint32_t encoded, bool late) {
  const std::int64_t now = NowMicros();
  statistics_.OnTurn(encoded);
  std::uint64_t bytes = 0;
  for (const auto& session : sessions) bytes += session->PictureBytesSent();
  if (const auto rates = statistics_.Publish(now, bytes)) {
    kbps_.store(rates->kbps);
    framesPerSecond_.store(rates->framesPerSecond);
    tilesPerSecond_.store(rates->tilesPerSecond);
  }
  if (const auto change = level_.OnTurn(late, now)) {
    Log(kLogInfo, L"Connection %s: picture level %d (%.0f%% of frames were late)",
        change->raised ? L"is behind" : L"caught up", static_cast<int>(change->level), change->lateRatio * 100.0);
  }
  publishedLevel_.store(level_.level());
}

void PictureStreamer::RefreshHostCursor(bool force) {
  const std::int64_t now = NowMicros();
  if (!force && now - lastCursorRefresh_ < kCursorRefreshMicros) return;
  lastCursorRefresh_ = now;
  const Rect rect = CaptureRect();
  if (rect.Width() < 1 || rect.Height() < 1) return;
  CursorPoint cursor;
  if (!s_.inputPlatform.CursorPosition(cursor)) return;
  // 64-bit differences: a cursor far off a monitor at the edge of the coordinate range must not wrap.
  const float x = std::clamp(static_cast<float>(std::int64_t{cursor.x} - rect.left) / static_cast<float>(rect.Width()),
                             0.0f, 1.0f);
  const float y = std::clamp(static_cast<float>(std::int64_t{cursor.y} - rect.top) / static_cast<float>(rect.Height()),
                             0.0f, 1.0f);
  const bool inside = rect.left <= cursor.x && cursor.x < rect.right && rect.top <= cursor.y && cursor.y < rect.bottom;
  for (const auto& session : s_.roster.Watching()) {
    if (session->HasBothChannels()) session->pointerQueue().Cursor(HostCursor{x, y, inside});
  }
}

}  // namespace tvx
