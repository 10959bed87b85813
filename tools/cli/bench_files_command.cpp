// tavrix-cli bench files: a file transfer between the host engine and the viewer engine in one
// process, joined over 127.0.0.1 in an encrypted session, with and without a video stream beside
// it. It prints the transfer's MB/s in both cases and, for the video, the frame rate, the delay
// from a tile changing on the host to it being applied in the viewer's framebuffer and the delay
// of the viewer's pointer reaching the host, without the transfer and while it runs, so what the
// files channel costs the picture and the pointer shows. The file is generated in a temporary
// folder and removed with it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "foundation/clock.h"
#include "foundation/com_apartment.h"
#include "foundation/secure_random.h"
#include "foundation/text.h"
#include "host/access_codes.h"
#include "host/server.h"
#include "marked_source.h"
#include "media/annotation_store.h"
#include "media/synthetic_source.h"
#include "net/socket_api.h"
#include "stream_marker.h"
#include "viewer/viewer_client.h"

namespace tvx::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: tavrix-cli bench files [--size MB] [--seconds N] [--screen WxH] [--fps F] [--json]\n"
    "\n"
    "Sends one generated file from the host to the viewer over 127.0.0.1 (an encrypted session,\n"
    "both engines in this process), first beside a still screen, then beside a video stream, and\n"
    "measures the video for N seconds without a transfer before. Rows:\n"
    "  MB/s          the transfer's speed (offer to verified and in place)\n"
    "  fps           frames the viewer applied per second\n"
    "  pic med/p95   ms from a tile changing on the host to it being in the viewer's framebuffer\n"
    "  ptr med/p95   ms from the viewer's pointer move to the host having it\n"
    "The last line gives what the transfer added to the picture's and the pointer's delay.\n"
    "\n"
    "  --size MB      the file's size in MiB, 1 to 65536 (default 1024)\n"
    "  --seconds N    how long the video alone is measured, 1 to 600 (default 5)\n"
    "  --screen WxH   the synthetic screen (default 1280x720)\n"
    "  --fps F        the host's frame rate, 1 to 75 (default 30)\n"
    "  --json         JSON lines instead of the table\n";

// These defaults match the usage text. ParseArgs replaces a field only with a value inside the
// range the usage states.
struct FilesBenchOptions {
  std::uint64_t sizeMiB = 1024;
  int seconds = 5;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  std::uint8_t fps = 30;
  bool json = false;
};

// A folder of its own under the temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  // The name gets one hex digit from the low four bits of each of the 8 random bytes, so it has 8
  // digits. "in" holds the generated file and "out" is the viewer's download folder. The path-only
  // create_directories throws if a folder cannot be made.
  ScratchFolder() {
    unsigned char random[8] = {};
    SecureRandomBytes(random, sizeof random);
    std::string name = "tavrix-bench-files-";
    for (unsigned char b : random) name += "0123456789abcdef"[b & 15];
    path_ = fs::temp_directory_path() / name;
    fs::create_directories(path_ / "out");
    fs::create_directories(path_ / "in");
  }
  // The error_code overload keeps the destructor from throwing. A folder that cannot be removed is
  // left behind without a message.
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Fills each 1 MiB block with a linear congruential sequence, so the bytes are not constant and
// each run produces the same file from seed 12345. The sequence carries over from block to block.
// The last block is cut to the bytes still due, so 3 MiB takes three full blocks. Writing stops as
// soon as the stream fails, and the result is the stream's state after the last write.
bool WriteFile(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  std::uint32_t x = 12345;
  for (std::uint64_t done = 0; done < bytes && out;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - done));
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      x = x * 1664525u + 1013904223u;
      std::memcpy(&block[i], &x, 4);
    }
    out.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  return static_cast<bool>(out);
}

// Nearest rank.
double PercentileMs(std::vector<std::int64_t> samples, int percent) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t rank = (samples.size() * static_cast<std::size_t>(percent) + 99) / 100;
  rank = std::clamp<std::size_t>(rank, 1, samples.size());
  return samples[rank - 1] / 1000.0;
}

// The frames the viewer applied and the markers they carried; runs on the viewer's picture thread.
class PictureProbe {
 public:
  // The marker log is the one MarkedSource writes on the host side. OnFrame looks up the time a
  // sequence was stamped there, and since both sides read the same NowMicros clock in one process,
  // the difference is the delay.
  PictureProbe(std::shared_ptr<MarkerLog> log, MarkerPlace place) : log_(std::move(log)), place_(place) {}
  void Attach(Framebuffer* framebuffer) { framebuffer_ = framebuffer; }

  // Counts every frame event. A delay is recorded only when a marker can be read, its sequence
  // differs from the last one seen, and a window is open. This way a frame that repeats an
  // unchanged marker is not timed twice. The time is taken before mutex_ is locked, so waiting for
  // the lock does not add to the delay.
  void OnFrame() {
    frames_ += 1;
    std::uint32_t sequence = 0;
    bool marked = false;
    if (place_.Valid() && framebuffer_ != nullptr) {
      auto lock = framebuffer_->Lock();
      // Before the first picture arrives there are no pixels to read, so the frame counts but
      // carries no marker.
      if (framebuffer_->HasPicture()) marked = ReadMarker(framebuffer_->pixels().data(), framebuffer_->stride(), place_, sequence);
    }
    const std::int64_t now = NowMicros();
    std::lock_guard lock(mutex_);
    if (!marked || sequence == lastSequence_) return;
    lastSequence_ = sequence;
    std::int64_t stamped = 0;
    if (measuring_ && log_->TimeOf(sequence, stamped)) latencies_.push_back(now - stamped);
  }
  // Starts a measuring window: the frames and delays from now on.
  void Start() {
    std::lock_guard lock(mutex_);
    measuring_ = true;
    latencies_.clear();
    startFrames_ = frames_.load();
    startMicros_ = NowMicros();
  }
  // Frames per second and the delays since Start.
  void Finish(double& fps, std::vector<std::int64_t>& latencies) {
    std::lock_guard lock(mutex_);
    measuring_ = false;
    const double seconds = static_cast<double>(NowMicros() - startMicros_) / 1e6;
    fps = seconds > 0 ? static_cast<double>(frames_.load() - startFrames_) / seconds : 0;
    latencies = latencies_;
  }
  // Read without mutex_, which is why frames_ is atomic. The join wait in RunCase polls this.
  std::uint64_t frames() const { return frames_.load(); }

 private:
  std::shared_ptr<MarkerLog> log_;
  MarkerPlace place_;
  Framebuffer* framebuffer_ = nullptr;
  std::atomic<std::uint64_t> frames_{0};
  std::mutex mutex_;
  bool measuring_ = false;
  std::uint32_t lastSequence_ = 0;
  std::uint64_t startFrames_ = 0;
  std::int64_t startMicros_ = 0;
  std::vector<std::int64_t> latencies_;
};

// Moves the viewer's pointer every 25 ms and times each move until the host's overlay has it.
class PointerProbe {
 public:
  PointerProbe(ViewerClient& viewer, Server& server) : viewer_(viewer), server_(server) {}
  ~PointerProbe() { Stop(); }
  // Call Start only on a fresh probe or after Stop, because assigning to a joinable std::thread
  // terminates the program. Samples are not cleared here, so a restarted probe keeps its earlier
  // ones.
  void Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  // The copy is returned only after the join, so it holds all the thread's writes. A second call,
  // such as the one from the destructor, only copies again.
  std::vector<std::int64_t> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return samples_;
  }

 private:
  // x steps by 0.001 and wraps every 1000 moves: step 1 gives 0.0014 and step 1000 gives 0.0004.
  // The match tolerance is 0.0001, far below the step, so a pointer left from an earlier move
  // never counts for the new one. Each move is polled every 200 µs for up to 2 s, and a move not
  // seen in that time leaves no sample. Moves are 25 ms apart after each match or timeout.
  void Run() {
    std::uint32_t step = 0;
    while (!stop_) {
      const float x = static_cast<float>(++step % 1000) / 1000.0f + 0.0004f;
      const std::int64_t sent = NowMicros();
      viewer_.SendPointer(x, 0.5f, 1, 0xFF3366CCu);
      while (!stop_ && NowMicros() - sent < 2'000'000) {
        const AnnotationSnapshot snapshot = server_.annotations().Snapshot(static_cast<std::uint64_t>(NowMicros() / 1000));
        const bool arrived = std::any_of(snapshot.pointers.begin(), snapshot.pointers.end(),
                                         [&](const RemotePointer& p) { return std::abs(p.x - x) < 0.0001f; });
        if (arrived) {
          samples_.push_back(NowMicros() - sent);
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  ViewerClient& viewer_;
  Server& server_;
  // stop_ is written by the caller and read by the probe thread, so it is atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::int64_t> samples_;  // the thread's until it is joined
};

// mbps is empty on the video-alone row and fps is empty on the file-alone row. Empty values print
// as "-" in the table and null in JSON.
struct Row {
  std::string what;
  std::optional<double> mbps;
  std::optional<double> fps;
  std::vector<std::int64_t> picture;
  std::vector<std::int64_t> pointer;
};

// One host and one viewer on a still or video screen; with `measureAlone` the video is measured
// for the given seconds before the transfer. The transfer's row (and the video's) go to `rows`.
bool RunCase(const FilesBenchOptions& o, const fs::path& file, const fs::path& out, bool video, std::vector<Row>& rows,
             std::wstring& error) {
  // The one log is shared by the host's capture, which stamps markers through MarkedSource, and by
  // the viewer's PictureProbe, which looks them up.
  auto log = std::make_shared<MarkerLog>();
  SyntheticOptions synthetic;
  synthetic.width = o.width;
  synthetic.height = o.height;
  synthetic.workload = video ? SyntheticWorkload::Video : SyntheticWorkload::Static;
  synthetic.waitWhenIdle = true;
  ServerDependencies deps;
  deps.makeCapture = [synthetic, log] {
    return std::make_unique<ScreenCapture>(
        std::make_unique<MarkedSource>(std::make_unique<SyntheticSource>(synthetic), log));
  };
  deps.monitors = [] { return std::vector<MonitorInfo>{}; };
  Server server(std::move(deps));
  ShareOptions share;
  // With port 0 the system picks the port. Connect later reads the real one from server.port().
  // The host listens only on loopback.
  share.port = 0;
  share.listenOn = ListenScope::kLoopback;
  share.code = MakeAccessCode();
  share.frameRate = o.fps;
  if (!server.Start(share, error)) {
    error = L"the host could not start: " + error;
    return false;
  }

  PictureProbe probe(log, MarkerPlaceFor(o.width, o.height));
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  ViewerClient viewer;
  probe.Attach(&viewer.framebuffer());
  // Frame events feed the probe. A change to the transfer list, or any end of the session, wakes
  // waitUntil. Every event except Transfers sets ended, so waiting also stops when the session
  // ends, is refused or fails.
  viewer.SetEventHandler([&](ClientEvent event, const std::wstring&) {
    if (event == ClientEvent::Frame) probe.OnFrame();
    if (event == ClientEvent::Transfers || event == ClientEvent::Ended || event == ClientEvent::EndedByHost ||
        event == ClientEvent::Failed || event == ClientEvent::Refused) {
      std::lock_guard lock(mutex);
      ended = ended || (event != ClientEvent::Transfers);
      changed.notify_all();
    }
  });
  // Accepts every offer without asking, and stores files under the scratch "out" folder.
  viewer.SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
  viewer.SetDownloadFolder(out);
  viewer.Connect(L"127.0.0.1", server.port(), share.code, L"Bench", "");
  // Checks done() under the mutex at least every 20 ms and on each wake. It stops at success, at
  // session end or at the limit. It returns done() itself, so a timeout or an ended session
  // returns false unless the condition already holds.
  const auto waitUntil = [&](auto done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex);
    while (!done() && !ended && std::chrono::steady_clock::now() < end) {
      changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return done();
  };
  // Waits up to 30 s until chat and files are on and at least one frame has been applied. Without
  // a frame there is nothing to measure.
  if (!waitUntil([&] { return viewer.ExtrasOn() && probe.frames() > 0; }, std::chrono::seconds(30))) {
    error = L"the viewer did not join with chat and files";
    viewer.Stop();
    server.Stop();
    return false;
  }
  // A second for the first picture to settle.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // The video is measured alone first, for o.seconds, before any file moves. This gives the base
  // that the transfer row is compared with.
  if (video) {
    Row alone{"video alone", std::nullopt, 0.0, {}, {}};
    PointerProbe pointer(viewer, server);
    probe.Start();
    pointer.Start();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    alone.pointer = pointer.Stop();
    double fps = 0;
    probe.Finish(fps, alone.picture);
    alone.fps = fps;
    rows.push_back(alone);
  }

  // The transfer row. Only the video case also opens picture and pointer windows, so those run for
  // exactly as long as the transfer does.
  Row row{video ? "file beside video" : "file alone", 0.0, std::nullopt, {}, {}};
  PointerProbe pointer(viewer, server);
  if (video) {
    probe.Start();
    pointer.Start();
  }
  // The clock starts before the offer, so MB/s covers everything from offer to a verified file in
  // place.
  const std::int64_t started = NowMicros();
  // A return of zero ends the case as a failure, with both engines stopped.
  if (server.OfferFiles({file}, error) == 0) {
    viewer.Stop();
    server.Stop();
    return false;
  }
  std::optional<TransferStatus> final;
  // Each wake rescans the viewer's transfer list and keeps the last entry in a finished state,
  // successful or not. The state is checked after the engines stop. The wait is limited to an hour
  // and also stops at session end.
  waitUntil(
      [&] {
        for (const TransferStatus& s : viewer.Transfers()) {
          if (TransferFinished(s.state)) final = s;
        }
        return final.has_value();
      },
      std::chrono::seconds(3600));
  // Elapsed time is read after the wait returns, so it can include up to one 20 ms poll.
  const double seconds = static_cast<double>(NowMicros() - started) / 1e6;
  if (video) {
    row.pointer = pointer.Stop();
    double fps = 0;
    probe.Finish(fps, row.picture);
    row.fps = fps;
  }
  // Both engines stop before the result is checked, so they close on success and on failure alike.
  viewer.Stop();
  server.Stop();
  if (!final || final->state != TransferState::kComplete) {
    error = final ? L"the transfer ended: " + final->message : L"the transfer did not end";
    return false;
  }
  // Bytes are divided by 2^20 and by the seconds; for example, 1024 MiB in 4.0 s gives 256.
  row.mbps = static_cast<double>(final->totalBytes) / (1024.0 * 1024.0) / seconds;
  rows.push_back(row);
  std::error_code ignored;
  // Removes the received copy so the next case starts with an empty "out" folder. A file that
  // cannot be removed is ignored.
  fs::remove(out / file.filename(), ignored);
  return true;
}

// Right-aligns the value in `width` columns with `decimals` places, and prints "-" for an empty
// value. A width of 0, as in the summary line, adds no padding.
std::string Number(const std::optional<double>& v, int width, int decimals) {
  char text[32];
  if (!v) {
    std::snprintf(text, sizeof text, "%*s", width, "-");
  } else {
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, *v);
  }
  return text;
}

std::string JsonNumber(const std::optional<double>& v) {
  if (!v) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *v);
  return text;
}

// No samples give an empty result rather than 0. Empty values print as "-" or null and keep the
// summary's difference empty.
std::optional<double> Median(const std::vector<std::int64_t>& s) {
  return s.empty() ? std::nullopt : std::optional<double>(PercentileMs(s, 50));
}
std::optional<double> P95(const std::vector<std::int64_t>& s) {
  return s.empty() ? std::nullopt : std::optional<double>(PercentileMs(s, 95));
}

// Returns -1 after printing help. It returns 2 for an unknown flag, a missing value or a value out
// of range, and the caller then prints the usage. Otherwise it returns 0. A repeated flag takes
// its last value.
int ParseArgs(const Args& args, FilesBenchOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    long long n = 0;
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--size" && hasValue && ParseNumber(args[i + 1], 1, 65536, n)) {
      o.sizeMiB = static_cast<std::uint64_t>(n);
      ++i;
    } else if (a == "--seconds" && hasValue && ParseNumber(args[i + 1], 1, 600, n)) {
      o.seconds = static_cast<int>(n);
      ++i;
    } else if (a == "--fps" && hasValue && ParseNumber(args[i + 1], 1, 75, n)) {
      o.fps = static_cast<std::uint8_t>(n);
      ++i;
    } else if (a == "--screen" && hasValue && ParseSize(args[i + 1], 64, 8192, o.width, o.height)) {
      ++i;
    } else {
      return 2;
    }
  }
  return 0;
}

}  // namespace

int RunBenchFiles(const Args& args) {
  FilesBenchOptions o;
  const int parsed = ParseArgs(args, o);
  if (parsed == -1) return 0;
  if (parsed != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The network library and COM apartment outlive the scratch folder. Locals are destroyed in
  // reverse order, so the folder is removed first.
  sock::NetworkInit network;
  ComApartment apartment;
  ScratchFolder scratch;
  const fs::path file = scratch.path() / "in" / "payload.bin";
  // Shifting by 20 turns MiB into bytes; the maximum of 65536 MiB is 64 GiB, which fits easily in
  // 64 bits.
  if (!WriteFile(file, o.sizeMiB << 20)) {
    std::fprintf(stderr, "tavrix-cli bench files: could not write %s\n", file.string().c_str());
    return 1;
  }
  std::vector<Row> rows;
  std::wstring error;
  // The still-screen case runs first, then the video case, both sending the same file. The first
  // failure prints its error and exits with 1.
  for (const bool video : {false, true}) {
    if (!RunCase(o, file, scratch.path() / "out", video, rows, error)) {
      std::fprintf(stderr, "tavrix-cli bench files: %s\n", WideToUtf8(error).c_str());
      return 1;
    }
  }
  if (!o.json) {
    std::printf("%llu MiB from host to viewer, %ux%u screen at %u fps, encrypted, 127.0.0.1\n",
                static_cast<unsigned long long>(o.sizeMiB), o.width, o.height, static_cast<unsigned>(o.fps));
    std::printf("%-20s %8s %6s %8s %8s %8s %8s\n", "case", "MB/s", "fps", "pic med", "pic p95", "ptr med", "ptr p95");
  }
  for (const Row& r : rows) {
    if (o.json) {
      std::printf("{\"case\":%s,\"mbPerSecond\":%s,\"fps\":%s,\"pictureMedianMs\":%s,\"pictureP95Ms\":%s,"
                  "\"pointerMedianMs\":%s,\"pointerP95Ms\":%s,\"pictureSamples\":%zu,\"pointerSamples\":%zu}\n",
                  JsonString(r.what).c_str(), JsonNumber(r.mbps).c_str(), JsonNumber(r.fps).c_str(),
                  JsonNumber(Median(r.picture)).c_str(), JsonNumber(P95(r.picture)).c_str(),
                  JsonNumber(Median(r.pointer)).c_str(), JsonNumber(P95(r.pointer)).c_str(), r.picture.size(),
                  r.pointer.size());
    } else {
      std::printf("%-20s %s %s %s %s %s %s\n", r.what.c_str(), Number(r.mbps, 8, 1).c_str(), Number(r.fps, 6, 1).c_str(),
                  Number(Median(r.picture), 8, 1).c_str(), Number(P95(r.picture), 8, 1).c_str(),
                  Number(Median(r.pointer), 8, 1).c_str(), Number(P95(r.pointer), 8, 1).c_str());
    }
  }
  // rows: file alone, video alone, file beside video
  const Row& alone = rows[1];
  // Both cases succeeded, so rows holds three entries: the still case added one and the video case
  // added two.
  const Row& beside = rows[2];
  // Returns the median with the transfer minus the median without it, and is empty unless both
  // have samples. For example, 48.0 and 35.5 give 12.5 ms. The result can be negative.
  const auto added = [](const std::vector<std::int64_t>& with, const std::vector<std::int64_t>& without) {
    const auto a = Median(with);
    const auto b = Median(without);
    return a && b ? std::optional<double>(*a - *b) : std::nullopt;
  };
  if (o.json) {
    std::printf("{\"addedPictureMedianMs\":%s,\"addedPointerMedianMs\":%s}\n", JsonNumber(added(beside.picture, alone.picture)).c_str(),
                JsonNumber(added(beside.pointer, alone.pointer)).c_str());
  } else {
    std::printf("added by the transfer: picture %s ms, pointer %s ms (medians)\n",
                Number(added(beside.picture, alone.picture), 0, 1).c_str(),
                Number(added(beside.pointer, alone.pointer), 0, 1).c_str());
  }
  return 0;
}

}  // namespace tvx::cli
