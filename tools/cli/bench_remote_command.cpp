// tavrix-cli bench remote: the remote window's paint path against a real host over 127.0.0.1.
// The host engine shares a synthetic screen; the remote window's controller and view (the same
// portable code the Windows window runs) paint into the RecordingCanvas at the window's 16 ms
// timer. It prints how long a paint takes and how many bytes each paint uploads into the window's
// bitmap beside the whole picture, so a paint that uploads more than the changed rectangle, or a
// window thread that waits for the decoders, shows here.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "foundation/clock.h"
#include "foundation/com_apartment.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "host/access_codes.h"
#include "host/server.h"
#include "media/synthetic_source.h"
#include "net/socket_api.h"
#include "ui/remote/remote_controller.h"
#include "ui/remote/remote_view.h"
#include "ui/toolkit/recording_canvas.h"
#include "ui/toolkit/surface.h"

namespace tvx::cli {
namespace {

// Printed to stdout for --help. After a bad argument it is printed to stderr, following the
// argument it names.
constexpr const char* kUsage =
    "usage: tavrix-cli bench remote [--seconds N] [--size SIZE] [--workload W] [--window WxH]\n"
    "                               [--full-screen] [--json]\n"
    "\n"
    "Runs a host sharing a synthetic screen and the remote window's controller and view in this\n"
    "process, joined over 127.0.0.1, and paints every 16 ms into a recording canvas for N seconds.\n"
    "  paints        paints measured\n"
    "  ms/paint      mean, 95th percentile and largest time of one paint\n"
    "  KB/paint      mean and largest bytes uploaded into the window's bitmap per paint\n"
    "  of picture    the mean upload as a share of the whole picture\n"
    "  fps           frames the viewer engine applied per second\n"
    "\n"
    "  --seconds N     measuring time, 1 to 600 (default 5)\n"
    "  --size SIZE     720p, 1080p, 1440p, 4k or WIDTHxHEIGHT (default 4k)\n"
    "  --workload W    static, typing, scroll or video (default video)\n"
    "  --window WxH    the window's client size (default 1280x800)\n"
    "  --full-screen   paint as in full screen (the picture level is then Sharp)\n"
    "  --json          one JSON line instead of the table\n";

// The window's paint timer period.
constexpr std::int64_t kPaintPeriodMicros = 16000;
// Warm-up gives up after 30 s if no picture has been painted.
constexpr std::int64_t kWarmUpLimitMicros = 30000000;

// By default, a 4K video workload is shown in a 1280x800 window for 5 s.
struct RemoteBenchOptions {
  int seconds = 5;
  std::uint32_t width = 3840;
  std::uint32_t height = 2160;
  SyntheticWorkload workload = SyntheticWorkload::Video;
  std::uint32_t windowWidth = 1280;
  std::uint32_t windowHeight = 800;
  bool fullScreen = false;
  bool json = false;
};

// The window around the behaviour: nothing to show, full screen as asked.
class BenchShell final : public RemoteShell {
 public:
  // Only the full-screen flag is kept, so the controller sees the mode it was started in or later
  // set. Every other window call does nothing.
  explicit BenchShell(bool fullScreen) : fullScreen_(fullScreen) {}
  void Repaint() override {}
  bool IsFullScreen() const override { return fullScreen_; }
  void SetFullScreen(bool on) override { fullScreen_ = on; }
  void RequestClose() override {}
  void Destroy() override {}
  // Reports that no keyboard hook is installed.
  bool InstallKeyboardHook() override { return false; }
  void RemoveKeyboardHook() override {}
  void PutClipboardText(std::wstring_view) override {}
  void ReleasePicture() override {}
  void NotifyHomeClosed() override {}

 private:
  bool fullScreen_;
};

// The window's message queue.
class BenchPoster final : public RemoteEventPoster {
 public:
  // Events may be posted from other threads, so the queue is guarded. The text's ownership moves
  // into the queue, leaving the caller's pointer empty. Returning true means a post is never
  // refused.
  bool Post(ClientEvent event, std::unique_ptr<std::wstring>& text) override {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(event, std::move(text));
    return true;
  }
  // Moves the whole queue out under the lock, so the painting thread handles a batch in the order
  // it was posted, without holding the lock.
  std::vector<std::pair<ClientEvent, std::unique_ptr<std::wstring>>> Take() {
    std::lock_guard lock(mutex_);
    return std::move(queue_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ClientEvent, std::unique_ptr<std::wstring>>> queue_;
};

// The four names are matched first. Anything else must be WIDTHxHEIGHT with each edge between 64
// and the synthetic source's largest edge.
bool ParseScreen(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
  static const struct {
    const char* name;
    std::uint32_t width, height;
  } kNamed[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"4k", 3840, 2160}};
  for (const auto& named : kNamed) {
    if (text == named.name) {
      width = named.width;
      height = named.height;
      return true;
    }
  }
  return ParseSize(text, 64, SyntheticSource::kMaxEdge, width, height);
}

// 0 when parsed, -1 after --help, else the exit code for wrong usage.
int ParseArgs(const Args& args, RemoteBenchOptions& o) {
  // A value option consumes the next argument only when that value parses. Otherwise the option
  // itself is reported as bad. For example, "--seconds 0" fails the range 1 to 600 and exits with
  // 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    long long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--seconds" && hasValue && ParseNumber(args[i + 1], 1, 600, n)) {
      o.seconds = static_cast<int>(n);
      ++i;
    } else if (a == "--size" && hasValue && ParseScreen(args[i + 1], o.width, o.height)) {
      ++i;
    } else if (a == "--workload" && hasValue && ParseSyntheticWorkload(args[i + 1], o.workload)) {
      ++i;
    } else if (a == "--window" && hasValue && ParseSize(args[i + 1], 200, 16384, o.windowWidth, o.windowHeight)) {
      ++i;
    } else if (a == "--full-screen") {
      o.fullScreen = true;
    } else if (a == "--json") {
      o.json = true;
    } else {
      std::fprintf(stderr, "tavrix-cli bench remote: bad argument '%s'\n\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  return 0;
}

// ms and bytes get one entry per measured paint, matched by index.
struct PaintFigures {
  std::vector<double> ms;
  std::vector<std::uint64_t> bytes;
  std::uint32_t framesPerSecond = 0;
};

class RemoteBench {
 public:
  // shell_ and poster_ are declared before remote_, which is given both. view_ comes after
  // remote_, so it is built after the controller and destroyed before it.
  explicit RemoteBench(const RemoteBenchOptions& o) : o_(o), shell_(o.fullScreen) {
    RemoteDependencies deps;
    // A null sound output, so the benchmark needs no audio device.
    deps.viewer.soundOutputs = CreateNullSoundOutput;
    remote_ = std::make_unique<RemoteController>(shell_, poster_, std::move(deps));
    remote_->Start(L"", ui::kDefaultAccent);  // no settings file: the defaults, nothing saved
    view_ = std::make_unique<RemoteView>(*remote_);
    surface_.SetAccent(ui::kDefaultAccent);
  }
  // The viewer engine is stopped before the view and controller are destroyed.
  ~RemoteBench() { remote_->viewer().Stop(); }

  RemoteController& remote() { return *remote_; }

  // One timer tick of the window: its events, the tick, then a paint. Returns the paint's time.
  double Paint(std::uint64_t& uploaded) {
    for (auto& [event, text] : poster_.Take()) remote_->HandleEvent(event, text ? *text : std::wstring());
    remote_->Tick();
    const std::int64_t begin = NowMicros();
    // Clearing the recorded operations each paint keeps the canvas from growing and keeps the
    // recording cost per paint flat.
    canvas_.ClearOps();
    input_.now_ms = begin / 1000;
    const float w = static_cast<float>(o_.windowWidth);
    const float h = static_cast<float>(o_.windowHeight);
    surface_.BeginFrame(canvas_, input_, w, h);
    view_->Draw(surface_, w, h);
    surface_.EndFrame();
    // Frame events are cleared after the paint so input is not delivered twice.
    input_.ClearFrameEvents();
    uploaded = view_->lastPaint().uploadedBytes;
    return static_cast<double>(NowMicros() - begin) / 1000.0;
  }
  // The view has a placement only once a picture has arrived to place.
  bool HasPicture() const { return view_->placement().has_value(); }

 private:
  RemoteBenchOptions o_;
  BenchShell shell_;
  BenchPoster poster_;
  std::unique_ptr<RemoteController> remote_;
  std::unique_ptr<RemoteView> view_;
  ui::RecordingCanvas canvas_;
  ui::Surface surface_;
  ui::InputState input_;
};

// Takes a sorted copy and reads index floor(share × n), clamped to the last entry. For example, 40
// values at 0.95 read index 38, the 39th smallest. An empty list gives 0.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())));
  return values[at];
}

// Starts a loopback host on a synthetic screen, connects the in-process viewer to it, warms up,
// then records one paint every 16 ms for the asked seconds. On failure the error text says which
// stage failed.
bool Run(const RemoteBenchOptions& o, PaintFigures& figures, std::wstring& error) {
  SyntheticOptions synthetic;
  synthetic.width = o.width;
  synthetic.height = o.height;
  synthetic.workload = o.workload;
  synthetic.waitWhenIdle = true;
  ServerDependencies deps;
  deps.makeCapture = [synthetic] { return std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(synthetic)); };
  // An empty monitor list; the captured picture comes only from the synthetic source.
  deps.monitors = [] { return std::vector<MonitorInfo>{}; };
  Server server(std::move(deps));
  ShareOptions share;
  // Port 0 lets the system choose a port, which server.port() reads back for the viewer.
  share.port = 0;
  share.listenOn = ListenScope::kLoopback;  // the viewer is in this process
  share.code = MakeAccessCode();
  share.maxViewers = 1;
  if (!server.Start(share, error)) {
    error = L"the host could not start: " + error;
    return false;
  }
  RemoteBench bench(o);
  // The viewer joins with the access code the host was started with, so it is admitted.
  bench.remote().viewer().Connect(L"127.0.0.1", server.port(), share.code, L"bench", "");

  // Warm up: until the window paints a picture, then one more second.
  std::uint64_t uploaded = 0;
  // Paints on the 16 ms schedule until a picture is placed on a live connection, then goes on for
  // one more second. It stops at the 30 s limit regardless.
  const std::int64_t warmUpEnd = NowMicros() + kWarmUpLimitMicros;
  std::int64_t next = NowMicros();
  std::int64_t settledAt = 0;
  while (NowMicros() < warmUpEnd && (settledAt == 0 || NowMicros() < settledAt)) {
    SleepUntil(next);
    next += kPaintPeriodMicros;
    bench.Paint(uploaded);
    // settledAt is set once, at the first paint that has both a picture and a connection.
    if (settledAt == 0 && bench.HasPicture() && bench.remote().connected()) settledAt = NowMicros() + 1000000;
  }
  // Fails if no picture settled, or if the connection dropped during the settling second.
  if (settledAt == 0 || !bench.remote().connected()) {
    error = L"no picture arrived: " + bench.remote().viewer().StatusText();
    server.Stop();
    return false;
  }
  const std::int64_t end = NowMicros() + static_cast<std::int64_t>(o.seconds) * 1000000;
  next = NowMicros();
  while (NowMicros() < end) {
    SleepUntil(next);
    // If a paint overruns, the schedule restarts from now rather than firing catch-up paints back
    // to back. For example, next = 100,000 and now = 150,000 gives 150,000, not 116,000.
    next = std::max(next + kPaintPeriodMicros, NowMicros());
    figures.ms.push_back(bench.Paint(uploaded));
    figures.bytes.push_back(uploaded);
  }
  // Read once at the end, from the viewer engine's own statistics.
  figures.framesPerSecond = bench.remote().viewer().Stats().framesPerSecond;
  bench.remote().viewer().Stop();
  server.Stop();
  return true;
}

}  // namespace

// A ParseArgs result of -1 (help) exits with 0, and 2 (bad usage) exits with 2.
int RunBenchRemote(const Args& args) {
  RemoteBenchOptions o;
  const int parsed = ParseArgs(args, o);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;
  SetLogToDebugOutput(false);
  // Debug output is off, so warnings and errors go to stderr instead. The observer is removed
  // before the results are printed.
  SetLogObserver([](std::uint32_t level, const std::wstring& message) {
    if (level < kLogWarning) return;
    const std::string line = WideToUtf8(FormatText(L"%s %s\n", LogLevelName(level), message));
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  sock::NetworkInit network;
  ComApartment com;  // the host makes its encoders on this thread
  PaintFigures f;
  std::wstring error;
  // Run is reached only when the socket library started.
  const bool ran = network.ok() && Run(o, f, error);
  SetLogObserver({});
  if (!ran) {
    if (!network.ok()) error = L"the socket library did not start";
    std::fprintf(stderr, "tavrix-cli bench remote: %s\n", WideToUtf8(error).c_str());
    return 1;
  }
  double sumMs = 0;
  for (double ms : f.ms) sumMs += ms;
  std::uint64_t sumBytes = 0;
  std::uint64_t maxBytes = 0;
  for (std::uint64_t b : f.bytes) {
    sumBytes += b;
    maxBytes = std::max(maxBytes, b);
  }
  // At least 1, so the means divide safely if no paint was measured.
  const double paints = static_cast<double>(std::max<std::size_t>(f.ms.size(), 1));
  const double meanMs = sumMs / paints;
  const double p95Ms = Percentile(f.ms, 0.95);
  const double maxMs = f.ms.empty() ? 0 : *std::max_element(f.ms.begin(), f.ms.end());
  const double meanKb = static_cast<double>(sumBytes) / paints / 1024.0;
  // Four bytes per pixel. For example, 3840 × 2160 × 4 = 33,177,600 bytes.
  const double pictureBytes = static_cast<double>(o.width) * o.height * 4;
  // For example, a mean upload of 3,317,760 bytes on a 4K picture is 10%.
  const double share = static_cast<double>(sumBytes) / paints / pictureBytes * 100.0;
  const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
  // Size and workload go through JsonString, so the line stays valid JSON.
  if (o.json) {
    std::printf(
        "{\"size\":%s,\"workload\":%s,\"window\":\"%ux%u\",\"fullScreen\":%s,\"paints\":%zu,\"msMean\":%.3f,"
        "\"msP95\":%.3f,\"msMax\":%.3f,\"kbMean\":%.1f,\"kbMax\":%.1f,\"pictureShare\":%.2f,\"fps\":%u}\n",
        JsonString(size).c_str(), JsonString(SyntheticWorkloadName(o.workload)).c_str(), o.windowWidth,
        o.windowHeight, o.fullScreen ? "true" : "false", f.ms.size(), meanMs, p95Ms, maxMs, meanKb,
        static_cast<double>(maxBytes) / 1024.0, share, f.framesPerSecond);
    return 0;
  }
  std::printf("bench remote: %s %s, window %ux%u%s, %d s of paints every 16 ms\n", size.c_str(),
              SyntheticWorkloadName(o.workload), o.windowWidth, o.windowHeight, o.fullScreen ? " full screen" : "",
              o.seconds);
  std::printf("%6s %9s %9s %9s %10s %10s %10s %6s\n", "paints", "ms mean", "ms p95", "ms max", "KB mean", "KB max",
              "of picture", "fps");
  // One row, matching the header's column widths.
  std::printf("%6zu %9.2f %9.2f %9.2f %10.0f %10.0f %9.1f%% %6u\n", f.ms.size(), meanMs, p95Ms, maxMs, meanKb,
              static_cast<double>(maxBytes) / 1024.0, share, f.framesPerSecond);
  return 0;
}

}  // namespace tvx::cli
