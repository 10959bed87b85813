// tavrix-cli bench stream: the host engine and the viewer engine in one process, joined over
// 127.0.0.1, on each synthetic workload and screen size. For every case it prints the frames per
// second the viewer applied, the traffic, each engine's processor time per frame and the delay
// from a tile changing on the host to it being applied in the viewer's framebuffer, for a session
// in clear text and an encrypted one side by side.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "jpeg_option.h"
#include "foundation/clock.h"
#include "foundation/com_apartment.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "host/access_codes.h"
#include "host/server.h"
#include "marked_source.h"
#include "media/synthetic_source.h"
#include "net/connection.h"
#include "net/picture_messages.h"
#include "net/socket_api.h"
#include "stream_marker.h"
#include "viewer/viewer_client.h"

namespace tvx::cli {
namespace {

// Benchmarks picture streaming by running a host `Server` and one or more `ViewerClient`s in this
// process over loopback, once for each combination of screen size, workload, protocol and
// security. `RunBenchStream` parses the options with `ParseArgs` and then calls `RunCase` for each
// combination. `RunCase` feeds the server from a `SyntheticSource`, optionally wrapped in a
// `MarkedSource` that records frame numbers in a `MarkerLog` it shares with the `ViewerProbe`. The
// probe reads each applied frame's marker back from the viewer's framebuffer to compute latencies,
// while `CountingDecoder` counts the tiles handed to the decoders. Counter snapshots at both ends
// of the measuring window become a `CaseResult`, which `Figures` turns into the rates that
// `PrintRow` or `PrintJson` write, one line per case.
constexpr const char* kUsage =
    "usage: tavrix-cli bench stream [--seconds N] [--sizes LIST] [--workloads LIST] [--quality Q]\n"
    "                               [--fps F] [--jpeg turbo|wic] [--protocol LIST] [--viewers N]\n"
    "                               [--security both|encrypted|plain] [--no-marker] [--no-moves]\n"
    "                               [--json] [--verbose]\n"
    "\n"
    "Runs a host and a viewer in this process, joined over 127.0.0.1, sharing a synthetic screen.\n"
    "For each size and workload it warms up until the viewer has the first picture and one more\n"
    "second has passed, measures for N seconds and prints one row:\n"
    "  fps          frames the viewer applied per second\n"
    "  proto        classic (complete JPEG tiles) or extended (copies, lossless forms, shared\n"
    "               JPEG tables, refinements: what two Tavrix programs use)\n"
    "  kbit/s, B/frame   picture traffic as received by the first viewer (frame headers included)\n"
    "  tiles/f      JPEG tiles per frame (classic only)\n"
    "  host ms/f, view ms/f       processor time of each engine's threads per applied frame\n"
    "  host %, view %             the same as a share of one processor\n"
    "  lat med, lat p95           ms from a tile changing on the host to it being applied in the\n"
    "                             viewer's framebuffer (median and 95th percentile)\n"
    "  lvl          the highest picture level the host chose while measuring\n"
    "  sec          enc: the session is encrypted (sealed records), plain: clear text\n"
    "Each new host frame also changes one marker tile that carries the frame number; its bytes are\n"
    "included (--no-marker leaves it out, and the latency with it).\n"
    "\n"
    "  --seconds N        measuring time per case, 1 to 600 (default 5)\n"
    "  --sizes LIST       comma-separated: 720p, 1080p, 1440p, 4k or WIDTHxHEIGHT (default 1080p,4k)\n"
    "  --workloads LIST   comma-separated: static, typing, scroll, video, caret (default all)\n"
    "  --quality Q        JPEG quality 5 to 100 (default 62)\n"
    "  --fps F            the host's frame rate 1 to 75 (default 30)\n"
    "  --protocol LIST    comma-separated: classic, extended (default both, side by side)\n"
    "  --viewers N        viewers watching at once, 1 to 16 (default 1); figures of the first,\n"
    "                     host processor time of all\n"
    "  --jpeg turbo|wic   JPEG encoder and decoder: libjpeg-turbo (default) or the imaging\n"
    "                     component's (Windows build)\n"
    "  --no-marker        no marker tile and no latency figures\n"
    "  --no-moves         the scroll reports no move rectangles: the scrolled area is only\n"
    "                     changed, as when an application redraws instead of copying\n"
    "  --security MODE    both (default: each case in clear text, then encrypted, side by side),\n"
    "                     encrypted or plain\n"
    "  --json             one JSON line per case instead of the table\n"
    "  --verbose          the engines' log on stderr (otherwise only warnings and errors)\n";

// Passed to `WaitForPicture` as its timeout; its failure message divides by 1000000, so it reads
// "within 30 s".
constexpr std::int64_t kWarmUpLimitMicros = 30'000'000;  // for the first picture
// After the first picture, `RunCase` sleeps this long before its start snapshot, so the measured
// window begins one second later.
constexpr std::int64_t kSettleMicros = 1'000'000;        // after it, before measuring
// The smallest width or height accepted for a WIDTHxHEIGHT size; the unknown-size message also
// prints it.
constexpr std::uint32_t kMinEdge = 256;

// `name` is the preset name (such as "4k") or, for a custom size, the text exactly as typed.
struct ScreenSize {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The defaults match the usage text; `sizes`, `workloads` and `extended` stay empty until
// `ParseArgs` fills them from its lists.
struct StreamOptions {
  int seconds = 5;
  std::vector<ScreenSize> sizes;
  std::vector<SyntheticWorkload> workloads;
  std::uint8_t quality = 62;
  std::uint8_t frameRate = 30;
  JpegCodecChoice jpeg = JpegCodecChoice::Turbo;
  // After a successful `ParseArgs` this is never empty, because an empty protocol item is
  // rejected; the order and any duplicates given are kept.
  std::vector<bool> extended;  // the protocols to run, each a row
  std::uint32_t viewers = 1;
  bool marker = true;
  bool moves = true;  // the synthetic scroll reports its move rectangles
  // With "both", each case runs in clear text first and then encrypted, which puts the two rows
  // next to each other.
  std::vector<bool> encrypted = {false, true};  // the sessions each case runs, in this order
  bool json = false;
  bool verbose = false;
};

// Splits at every comma and keeps empty items: "a,,b" gives "a", "", "b", and "" gives a single
// empty item, which the callers reject as unknown.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // For the last item `comma` is npos, so the whole remainder is taken.
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Named presets are matched first, exactly and case-sensitively; any other text must pass
// `ParseSize` within kMinEdge..kMaxEdge, such as "1920x1200".
bool ParseScreenSize(const std::string& text, ScreenSize& size) {
  static const ScreenSize kNamed[] = {
      {"720p", 1280, 720}, {"1080p", 1920, 1080}, {"1440p", 2560, 1440}, {"4k", 3840, 2160}};
  for (const ScreenSize& named : kNamed) {
    if (text == named.name) {
      size = named;
      return true;
    }
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!ParseSize(text, kMinEdge, SyntheticSource::kMaxEdge, width, height)) return false;
  size = {text, width, height};
  return true;
}

// 0 when parsed, -1 after --help, else the exit code for wrong usage.
int ParseArgs(const Args& args, StreamOptions& o) {
  // The lists are kept as text and parsed only after the loop, so a later --sizes, --workloads or
  // --protocol replaces an earlier one.
  std::string sizes = "1080p,4k";
  std::string workloads;
  std::string protocols = "classic,extended";
  // An option is taken only when its value is present and in range; otherwise it falls to the
  // final else, so "--seconds 0" is reported as a wrong option '--seconds'.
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
    } else if (a == "--quality" && hasValue && ParseNumber(args[i + 1], 5, 100, n)) {
      o.quality = static_cast<std::uint8_t>(n);
      ++i;
    } else if (a == "--fps" && hasValue && ParseNumber(args[i + 1], 1, 75, n)) {
      o.frameRate = static_cast<std::uint8_t>(n);
      ++i;
    } else if (a == "--jpeg") {
      if (!ParseJpegOption("bench stream", hasValue, hasValue ? args[i + 1] : std::string(), o.jpeg)) return 2;
      ++i;
    } else if (a == "--sizes" && hasValue) {
      sizes = args[++i];
    } else if (a == "--workloads" && hasValue) {
      workloads = args[++i];
    } else if (a == "--protocol" && hasValue) {
      protocols = args[++i];
    } else if (a == "--viewers" && hasValue && ParseNumber(args[i + 1], 1, 16, n)) {
      o.viewers = static_cast<std::uint32_t>(n);
      ++i;
    } else if (a == "--no-marker") {
      o.marker = false;
    } else if (a == "--no-moves") {
      o.moves = false;
    } else if (a == "--security" && hasValue && (args[i + 1] == "both" || args[i + 1] == "encrypted" ||
                                                 args[i + 1] == "plain")) {
      const std::string& mode = args[++i];
      // "plain" gives {false} and "encrypted" gives {true}.
      o.encrypted = mode == "both" ? std::vector<bool>{false, true} : std::vector<bool>{mode == "encrypted"};
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else {
      std::fprintf(stderr, "tavrix-cli bench stream: wrong or incomplete option '%s'\n", a.c_str());
      return 2;
    }
  }
  // Each item must be a preset or a valid WxH; a trailing comma yields an empty item and fails
  // here.
  for (const std::string& item : SplitList(sizes)) {
    ScreenSize size;
    if (!ParseScreenSize(item, size)) {
      std::fprintf(stderr, "tavrix-cli bench stream: unknown size '%s' (720p, 1080p, 1440p, 4k or WxH from %u)\n",
                   item.c_str(), kMinEdge);
      return 2;
    }
    o.sizes.push_back(size);
  }
  // Each item adds one row per case, in the order given, so "classic,classic" runs classic twice.
  for (const std::string& item : SplitList(protocols)) {
    if (item != "classic" && item != "extended") {
      std::fprintf(stderr, "tavrix-cli bench stream: unknown protocol '%s' (classic or extended)\n", item.c_str());
      return 2;
    }
    o.extended.push_back(item == "extended");
  }
  // Also taken for "--workloads" followed by an empty string, which then runs every workload.
  if (workloads.empty()) {
    o.workloads.assign(std::begin(kAllSyntheticWorkloads), std::end(kAllSyntheticWorkloads));
  } else {
    for (const std::string& item : SplitList(workloads)) {
      SyntheticWorkload workload{};
      if (!ParseSyntheticWorkload(item, workload)) {
        std::fprintf(stderr, "tavrix-cli bench stream: unknown workload '%s'\n", item.c_str());
        return 2;
      }
      o.workloads.push_back(workload);
    }
  }
  return 0;
}

// The JPEG bytes and tiles the viewer's decoders are handed: the picture traffic without headers.
struct DecodeCounter {
  // Atomic because the viewer's decoder threads add to the counts while `RunCase` reads them;
  // `RunCase` and every decoder the factory makes share one instance through shared_ptr.
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> tiles{0};
};

// Counts each call before delegating, so a tile whose decode then fails is still counted.
class CountingDecoder final : public JpegDecoder {
 public:
  CountingDecoder(std::unique_ptr<JpegDecoder> inner, std::shared_ptr<DecodeCounter> counter)
      : inner_(std::move(inner)), counter_(std::move(counter)) {}

  JpegDecodeResult Decode(const std::uint8_t* jpeg, std::size_t size, std::uint32_t maxWidth, std::uint32_t maxHeight,
                          std::vector<std::uint8_t>& bgr, std::uint32_t& width, std::uint32_t& height) override {
    counter_->bytes += size;
    counter_->tiles += 1;
    return inner_->Decode(jpeg, size, maxWidth, maxHeight, bgr, width, height);
  }

 private:
  std::unique_ptr<JpegDecoder> inner_;
  std::shared_ptr<DecodeCounter> counter_;
};

// What the viewer side sees: the frames it applied and the markers they carried. Its OnEvent runs
// on the viewer's picture thread right after a frame was applied.
class ViewerProbe {
 public:
  // `width` and `height` are the case's screen size; frames from a framebuffer of any other size
  // are not read for a marker.
  ViewerProbe(std::shared_ptr<MarkerLog> log, const MarkerPlace& place, std::uint32_t width, std::uint32_t height)
      : log_(std::move(log)), place_(place), width_(width), height_(height) {}

  // Must happen before the client connects, or early frames are counted but never read for a
  // marker.
  void Attach(Framebuffer* framebuffer) { framebuffer_ = framebuffer; }

  // Called from the client's event handler; any of the four ending events records its text as the
  // reason and wakes `WaitForPicture`.
  void OnEvent(ClientEvent event, const std::wstring& text) {
    switch (event) {
      case ClientEvent::Frame:
        OnFrame();
        break;
      case ClientEvent::Refused:
      case ClientEvent::Failed:
      case ClientEvent::Ended:
      case ClientEvent::EndedByHost: {
        std::lock_guard lock(mutex_);
        ended_ = true;
        endText_ = text;
        changed_.notify_all();
        break;
      }
      default:
        break;
    }
  }

  // Until the first picture is in the framebuffer (with its marker when there is one). False when
  // the session ended first or it took too long; `reason` then says why.
  bool WaitForPicture(std::int64_t timeoutMicros, std::wstring& reason) {
    std::unique_lock lock(mutex_);
    // The predicate covers a picture or end that happened before the wait began; the wait returns
    // once either is set or the timeout passes.
    changed_.wait_for(lock, std::chrono::microseconds(timeoutMicros), [this] { return picture_ || ended_; });
    if (picture_) return true;
    // An ended session takes precedence in the reason; otherwise the timeout is reported in whole
    // seconds.
    reason = ended_ ? L"the viewer's session ended: " + endText_
                    : FormatText(L"no picture arrived within %lld s", static_cast<long long>(timeoutMicros / 1000000));
    return false;
  }

  // A non-blocking check that `RunCase` polls about every 50 ms while measuring; `reason` is
  // written only when the session has ended.
  bool Ended(std::wstring& reason) {
    std::lock_guard lock(mutex_);
    if (ended_) reason = L"the viewer's session ended: " + endText_;
    return ended_;
  }

  // Latency samples are recorded only while this is on; frames are counted at all times, so
  // `RunCase` uses differences between snapshots instead.
  void Measure(bool on) {
    std::lock_guard lock(mutex_);
    measuring_ = on;
  }

  // Counts every applied frame, marked or not, including those during warm-up and settling.
  std::uint64_t frames() const { return frames_.load(); }

  // Returns a copy taken under the lock, since the picture thread may still be appending.
  std::vector<std::int64_t> Latencies() {
    std::lock_guard lock(mutex_);
    return latencies_;
  }

 private:
  // Reads the marker under the framebuffer's lock, then updates the shared state under the probe's
  // own mutex; the two locks are never held together.
  void OnFrame() {
    frames_ += 1;
    std::uint32_t sequence = 0;
    bool marked = false;
    if (place_.Valid() && framebuffer_ != nullptr) {
      auto frameLock = framebuffer_->Lock();
      // The size and HasPicture checks make sure `ReadMarker` only looks at a framebuffer of the
      // size `place_` was computed for.
      if (framebuffer_->width() == width_ && framebuffer_->height() == height_ && framebuffer_->HasPicture()) {
        marked = ReadMarker(framebuffer_->pixels().data(), framebuffer_->stride(), place_, sequence);
      }
    }
    // Taken after the marker is read, so a latency sample covers the time until the frame is
    // readable in the framebuffer.
    const std::int64_t now = NowMicros();
    std::lock_guard lock(mutex_);
    // Without a marker, any applied frame counts as the first picture.
    if (!place_.Valid()) {
      picture_ = true;
    } else if (marked && sequence != lastSequence_) {
      lastSequence_ = sequence;
      picture_ = true;
      std::int64_t stamped = 0;
      // A sequence that the log has no time for adds no sample; each sample is the viewer's time
      // minus the host's stamp, in microseconds.
      if (measuring_ && log_->TimeOf(sequence, stamped)) latencies_.push_back(now - stamped);
    }
    changed_.notify_all();
  }

  std::shared_ptr<MarkerLog> log_;
  MarkerPlace place_;
  std::uint32_t width_;
  std::uint32_t height_;
  Framebuffer* framebuffer_ = nullptr;
  std::atomic<std::uint64_t> frames_{0};

  std::mutex mutex_;
  std::condition_variable changed_;
  bool picture_ = false;
  bool ended_ = false;
  std::wstring endText_;
  bool measuring_ = false;
  std::uint32_t lastSequence_ = 0;
  std::vector<std::int64_t> latencies_;
};

// Raw differences over one measuring window, plus the names printed in the row.
struct CaseResult {
  std::string size;
  std::string workload;
  bool extended = false;
  bool encrypted = false;
  double seconds = 0;
  std::uint64_t frames = 0;
  std::uint64_t wireBytes = 0;
  std::uint64_t tiles = 0;
  std::int64_t hostCpuMicros = 0;
  std::int64_t viewerCpuMicros = 0;
  std::vector<std::int64_t> latencies;  // sorted
  // The highest `pictureLevel` seen while measuring, sampled about every 50 ms.
  std::uint32_t level = 0;
};

// Nearest rank: the smallest sample with at least `percent` of the samples at or below it.
double PercentileMs(const std::vector<std::int64_t>& sorted, int percent) {
  if (sorted.empty()) return 0;
  // This is the ceiling of size × percent / 100. For 20 samples at 95 it is (1900 + 99) / 100 =
  // 19, giving sorted[18]; for 5 samples at 50 it is 3, giving the middle value, sorted[2].
  std::size_t rank = (sorted.size() * static_cast<std::size_t>(percent) + 99) / 100;
  // Keeps the rank in 1..size, so a percent of 0 still picks the smallest sample.
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  // Samples are in microseconds; the result is in milliseconds.
  return sorted[rank - 1] / 1000.0;
}

// The snapshot both ends of the measuring window take.
struct Counters {
  // The time of the snapshot, used as the measured duration in `CaseResult::seconds`.
  std::int64_t micros = 0;
  std::uint64_t frames = 0;
  std::uint64_t wireBytes = 0;
  std::uint64_t tiles = 0;
  std::int64_t hostCpu = 0;
  std::int64_t viewerCpu = 0;
};

// Returns false with `error` set when the host cannot start, no picture arrives in time, the
// session's security differs from the requested one, or the session ends while measuring; after
// the server starts, each of these paths stops all viewers and the server.
bool RunCase(const StreamOptions& o, const ScreenSize& size, SyntheticWorkload workload, bool extended,
             bool encrypted, CaseResult& result, std::wstring& error) {
  result.size = std::to_string(size.width) + "x" + std::to_string(size.height);
  result.workload = SyntheticWorkloadName(workload);
  result.extended = extended;
  result.encrypted = encrypted;

  auto log = std::make_shared<MarkerLog>();
  // An empty `MarkerPlace` turns off marker reading and latency in the probe.
  const MarkerPlace place = o.marker ? MarkerPlaceFor(size.width, size.height) : MarkerPlace{};
  SyntheticOptions synthetic;
  synthetic.width = size.width;
  synthetic.height = size.height;
  synthetic.workload = workload;
  synthetic.waitWhenIdle = true;  // an unchanged screen makes the host wait, as a real one does
  synthetic.reportMoves = o.moves;

  ServerDependencies deps;
  deps.encoderFactory = JpegEncoderFactoryFor(o.jpeg);
  const bool marker = o.marker;
  // Captures copies of the options and of the shared log, so each capture the server creates gets
  // its own source, all writing into the same log.
  deps.makeCapture = [synthetic, log, marker] {
    std::unique_ptr<CaptureSource> source = std::make_unique<SyntheticSource>(synthetic);
    // The marked source wraps the synthetic one, so every new host frame also changes the marker
    // tile.
    if (marker) source = std::make_unique<MarkedSource>(std::move(source), log);
    return std::make_unique<ScreenCapture>(std::move(source));
  };
  deps.monitors = [] { return std::vector<MonitorInfo>{}; };
  std::mutex statusMutex;  // before the server: its handler may run until the server is gone
  std::wstring hostStatus;
  Server server(std::move(deps));
  // Keeps only the latest Status text, which is added to the error message when warm-up fails.
  server.SetEventHandler([&](ServerEvent event, const std::wstring& text) {
    if (event != ServerEvent::Status) return;
    std::lock_guard lock(statusMutex);
    hostStatus = text;
  });

  ShareOptions share;
  // Port 0 lets the system choose a free port; the viewers connect to it through `server.port()`.
  share.port = 0;
  share.listenOn = ListenScope::kLoopback;  // the viewer is in this process
  // A new code for each case; every viewer of the case connects with it.
  share.code = MakeAccessCode();
  share.maxViewers = static_cast<std::int32_t>(o.viewers);
  share.quality = o.quality;
  share.frameRate = o.frameRate;
  // Clear text is allowed only in the plain case; the first viewer's `clearTextGreeting` is set to
  // match, and the negotiated security is checked after warm-up.
  share.allowPlaintext = !encrypted;
  if (!server.Start(share, error)) {
    error = L"the host could not start: " + error;
    return false;
  }

  auto counter = std::make_shared<DecodeCounter>();
  ViewerClient::Options viewerOptions;
  // Every decoder the viewer creates is wrapped to count its tiles; when the inner factory fails,
  // null is returned without wrapping, and `detail` holds whatever the inner factory wrote.
  viewerOptions.decoders = [counter, makeDecoder = JpegDecoderFactoryFor(o.jpeg)](
                               std::wstring& detail) -> std::unique_ptr<JpegDecoder> {
    std::unique_ptr<JpegDecoder> inner = makeDecoder(detail);
    if (!inner) return nullptr;
    return std::make_unique<CountingDecoder>(std::move(inner), counter);
  };
  viewerOptions.clearTextGreeting = !encrypted;
  // True selects the extended protocol (copies, lossless forms and the other extended picture
  // forms), false the classic one.
  viewerOptions.pictureForms = extended;
  // The probe is declared before the client, so the client, whose handler refers to the probe, is
  // destroyed first.
  ViewerProbe probe(log, place, size.width, size.height);
  ViewerClient client(viewerOptions);
  probe.Attach(&client.framebuffer());
  client.SetEventHandler([&probe](ClientEvent event, const std::wstring& text) { probe.OnEvent(event, text); });
  client.Connect(L"127.0.0.1", server.port(), share.code, L"bench", "");
  // More viewers of the same kind: only the host's processor time counts them.
  std::vector<std::unique_ptr<ViewerClient>> others;
  for (std::uint32_t i = 1; i < o.viewers; ++i) {
    ViewerClient::Options otherOptions;
    otherOptions.decoders = JpegDecoderFactoryFor(o.jpeg);
    otherOptions.pictureForms = extended;
    others.push_back(std::make_unique<ViewerClient>(otherOptions));
    others.back()->SetEventHandler([](ClientEvent, const std::wstring&) {});
    others.back()->Connect(L"127.0.0.1", server.port(), share.code, FormatText(L"bench %u", i + 1), "");
  }

  // Stops the extra viewers, then the first viewer, then the server.
  const auto stopBoth = [&] {
    for (auto& other : others) other->Stop();
    client.Stop();
    server.Stop();
  };
  if (!probe.WaitForPicture(kWarmUpLimitMicros, error)) {
    std::lock_guard lock(statusMutex);
    if (!hostStatus.empty()) error += L" (host: " + hostStatus + L")";
    stopBoth();
    return false;
  }
  // Settling time; frames applied during it are not part of the measured window.
  SleepUntil(NowMicros() + kSettleMicros);
  const ViewerClient::Security expected =
      encrypted ? ViewerClient::Security::kEncrypted : ViewerClient::Security::kNotEncrypted;
  // A case whose negotiated security differs from the requested one fails instead of printing a
  // row with the wrong label.
  if (client.SessionSecurity() != expected) {
    error = L"the session is " + client.SecurityText() + L", not " + ViewerClient::SecurityText(expected);
    stopBoth();
    return false;
  }

  // The same lambda is used at both ends of the window, so every difference covers the same
  // counters over the same period.
  const auto snapshot = [&] {
    Counters c;
    c.micros = NowMicros();
    c.frames = probe.frames();
    // Bytes as received by the first viewer, frame headers included; the usage text gives this as
    // the traffic figure.
    c.wireBytes = client.Stats().pictureBytes;
    c.tiles = counter->tiles.load();
    // The host's thread time covers its work for all connected viewers.
    c.hostCpu = server.Statistics().threadCpuMicros;
    c.viewerCpu = client.Stats().threadCpuMicros;
    return c;
  };
  // Turned on before the start snapshot, so no sample from inside the window is missed.
  probe.Measure(true);
  const Counters start = snapshot();
  const std::int64_t end = start.micros + static_cast<std::int64_t>(o.seconds) * 1000000;
  // Starts from the level at the start of the window and keeps the maximum seen by the polling
  // loop.
  std::uint32_t level = server.pictureLevel();
  bool ended = false;
  // The assignment in the condition records whether the session ended, and `Ended` writes the
  // reason into `error`.
  while (NowMicros() < end && !(ended = probe.Ended(error))) {
    // Sleeps at most 50 ms and never past the end of the window.
    SleepUntil(std::min(end, NowMicros() + 50000));
    level = std::max(level, server.pictureLevel());
  }
  const Counters finish = snapshot();
  probe.Measure(false);
  stopBoth();
  // The error text was already set by `probe.Ended` in the loop.
  if (ended) return false;

  result.seconds = (finish.micros - start.micros) / 1e6;
  result.frames = finish.frames - start.frames;
  result.tiles = finish.tiles - start.tiles;
  result.wireBytes = finish.wireBytes - start.wireBytes;
  result.hostCpuMicros = finish.hostCpu - start.hostCpu;
  result.viewerCpuMicros = finish.viewerCpu - start.viewerCpu;
  result.latencies = probe.Latencies();
  std::sort(result.latencies.begin(), result.latencies.end());
  result.level = level;
  return true;
}

// Figures of one row; per-frame ones are absent when no frame arrived.
struct RowFigures {
  // Frames applied by the first viewer per second of the measured window.
  double fps = 0;
  double kbps = 0;
  // These stay empty when no frame was applied, and `Cell` or `JsonNumber` print them as "-" or
  // null.
  std::optional<double> bytesPerFrame, tilesPerFrame, hostMsPerFrame, viewerMsPerFrame;
  double hostPercent = 0;
  double viewerPercent = 0;
  std::optional<double> latencyMedian, latencyP95;
};

RowFigures Figures(const CaseResult& r) {
  RowFigures f;
  // Guards the divisions below against a zero-length window.
  const double seconds = std::max(r.seconds, 1e-6);
  f.fps = r.frames / seconds;
  // For example, 500000 bytes over 5 s gives 500000 × 8 / 1000 / 5 = 800 kbit/s.
  f.kbps = r.wireBytes * 8.0 / 1000.0 / seconds;
  if (r.frames > 0) {
    f.bytesPerFrame = static_cast<double>(r.wireBytes) / r.frames;
    // Set only for classic rows; extended rows print "-" or null.
    if (!r.extended) f.tilesPerFrame = static_cast<double>(r.tiles) / r.frames;
    f.hostMsPerFrame = r.hostCpuMicros / 1000.0 / r.frames;
    f.viewerMsPerFrame = r.viewerCpuMicros / 1000.0 / r.frames;
  }
  // Dividing microseconds by 1e4 and by seconds gives a percentage of one processor: 2500000 µs
  // over 5 s gives 50.
  f.hostPercent = r.hostCpuMicros / 1e4 / seconds;
  f.viewerPercent = r.viewerCpuMicros / 1e4 / seconds;
  if (!r.latencies.empty()) {
    f.latencyMedian = PercentileMs(r.latencies, 50);
    f.latencyP95 = PercentileMs(r.latencies, 95);
  }
  return f;
}

// Right-aligns the value to `width` so it lines up under the header, or prints "-" at the same
// width when the value is absent.
std::string Cell(const std::optional<double>& value, int width, int decimals) {
  char text[64];
  if (value) {
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, *value);
  } else {
    std::snprintf(text, sizeof text, "%*s", width, "-");
  }
  return text;
}

// An absent value becomes a JSON null, not a number.
std::string JsonNumber(const std::optional<double>& value, int decimals) {
  if (!value) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

// The column widths here match the format used by `PrintRow`.
void PrintHeader(const StreamOptions& o) {
  std::printf("bench stream: host and viewer over 127.0.0.1, %d s per case, quality %u, %u fps, %s%s%s\n", o.seconds,
              static_cast<unsigned>(o.quality), static_cast<unsigned>(o.frameRate),
              o.jpeg == JpegCodecChoice::Wic ? "imaging component (wic)" : "libjpeg-turbo",
              o.marker ? "" : ", no marker tile", o.moves ? "" : ", scroll without moves");
  if (o.viewers > 1) std::printf("%u viewers at once\n", static_cast<unsigned>(o.viewers));
  std::printf("%-10s %-8s %-8s %-5s %6s %8s %8s %7s %9s %9s %6s %6s %7s %7s %3s\n", "size", "workload", "proto", "sec",
              "fps", "kbit/s", "B/frame", "tiles/f", "host ms/f", "view ms/f", "host %", "view %", "lat med",
              "lat p95", "lvl");
}

void PrintRow(const CaseResult& r) {
  const RowFigures f = Figures(r);
  std::printf("%-10s %-8s %-8s %-5s %6.1f %8.0f %s %s %s %s %6.1f %6.1f %s %s %3u\n", r.size.c_str(),
              r.workload.c_str(), r.extended ? "extended" : "classic", r.encrypted ? "enc" : "plain", f.fps,
              f.kbps, Cell(f.bytesPerFrame, 8, 0).c_str(), Cell(f.tilesPerFrame, 7, 1).c_str(),
              Cell(f.hostMsPerFrame, 9, 2).c_str(), Cell(f.viewerMsPerFrame, 9, 2).c_str(), f.hostPercent,
              f.viewerPercent, Cell(f.latencyMedian, 7, 1).c_str(), Cell(f.latencyP95, 7, 1).c_str(), r.level);
}

// Size and workload go through `JsonString`, while the protocol is one of two fixed words;
// `latencySamples` gives the number of samples behind the latency figures.
void PrintJson(const CaseResult& r) {
  const RowFigures f = Figures(r);
  std::printf("{\"size\":%s,\"workload\":%s,\"protocol\":\"%s\",\"encrypted\":%s,\"seconds\":%.3f,"
              "\"frames\":%llu,\"fps\":%.2f,"
              "\"kbps\":%.1f,"
              "\"bytesPerFrame\":%s,\"tilesPerFrame\":%s,\"hostCpuMsPerFrame\":%s,\"viewerCpuMsPerFrame\":%s,"
              "\"hostCpuPercent\":%.2f,\"viewerCpuPercent\":%.2f,\"latencyMedianMs\":%s,\"latencyP95Ms\":%s,"
              "\"latencySamples\":%zu,\"pictureLevel\":%u}\n",
              JsonString(r.size).c_str(), JsonString(r.workload).c_str(), r.extended ? "extended" : "classic",
              r.encrypted ? "true" : "false", r.seconds,
              static_cast<unsigned long long>(r.frames), f.fps, f.kbps, JsonNumber(f.bytesPerFrame, 1).c_str(),
              JsonNumber(f.tilesPerFrame, 2).c_str(), JsonNumber(f.hostMsPerFrame, 3).c_str(),
              JsonNumber(f.viewerMsPerFrame, 3).c_str(), f.hostPercent, f.viewerPercent,
              JsonNumber(f.latencyMedian, 2).c_str(), JsonNumber(f.latencyP95, 2).c_str(), r.latencies.size(),
              r.level);
}

}  // namespace

// Returns 0 after --help or when every case succeeds, the parse code (2) on wrong usage, and 1
// when sockets fail to start or any case fails.
int RunBenchStream(const Args& args) {
  StreamOptions o;
  const int parsed = ParseArgs(args, o);
  if (parsed == -1) return 0;
  if (parsed != 0) return parsed;

  SetLogToDebugOutput(false);
  const bool verbose = o.verbose;
  // Log lines go to stderr, only warnings and errors unless --verbose is given; the observer is
  // removed on each return path after this point.
  SetLogObserver([verbose](std::uint32_t level, const std::wstring& message) {
    if (!verbose && level < kLogWarning) return;
    const std::string line = WideToUtf8(FormatText(L"%s %s\n", LogLevelName(level), message));
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  // The socket library and COM apartment stay alive for all cases, since each case creates and
  // stops its own server and viewers.
  sock::NetworkInit network;
  ComApartment apartment;
  if (!network.ok()) {
    std::fprintf(stderr, "tavrix-cli bench stream: the socket library did not start\n");
    SetLogObserver({});
    return 1;
  }

  if (!o.json) PrintHeader(o);
  // Flushed so the header appears before the first case, which takes at least the warm-up plus the
  // measuring time.
  std::fflush(stdout);
  int failures = 0;
  for (const ScreenSize& size : o.sizes) {
    for (SyntheticWorkload workload : o.workloads) {
      for (const bool extended : o.extended) {
        // Security is the innermost loop, so the plain and encrypted rows for the same case come
        // out next to each other.
        for (const bool encrypted : o.encrypted) {
          CaseResult result;
          std::wstring error;
          if (!RunCase(o, size, workload, extended, encrypted, result, error)) {
            std::fprintf(stderr, "tavrix-cli bench stream: %ux%u %s %s %s: %s\n", size.width, size.height,
                         SyntheticWorkloadName(workload), extended ? "extended" : "classic",
                         encrypted ? "encrypted" : "plain", WideToUtf8(error).c_str());
            ++failures;
          } else if (o.json) {
            PrintJson(result);
          } else {
            PrintRow(result);
          }
          // Flushed after each case, so rows and failure messages appear while the benchmark is
          // still running.
          std::fflush(stdout);
        }
      }
    }
  }
  SetLogObserver({});
  return failures == 0 ? 0 : 1;
}

}  // namespace tvx::cli
