// tavrix-cli host: runs the host engine without a window, printing its events and statistics as
// JSON lines on stdout and its log on stderr.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli_text.h"
#include "commands.h"
#include "extras_lines.h"
#include "jpeg_option.h"
#include "host_overlay.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/clock.h"
#include "host/server.h"
#include "foundation/com_apartment.h"
#include "media/annotation_store.h"
#include "media/input_event_json.h"
#include "media/recording_input_sink.h"
#include "media/synthetic_source.h"
#include "net/socket_api.h"

namespace tvx::cli {
namespace {

// Printed for --help, followed by the overlay's options. The exit codes it states are the ones
// RunHost returns: 2 for any rejected option, 1 when the server or overlay fails to start, 0 after
// the loop.
const char kHostUsage[] =
    "usage: tavrix-cli host [OPTIONS]\n"
    "\n"
    "Shares a screen without a window until stdin closes, Ctrl+C, or --duration has passed.\n"
    "Prints every engine event as a JSON line ({\"event\":...,\"text\":...}), the statistics once\n"
    "a second ({\"stats\":{...}}) and the viewers' pointers and drawings whenever they change, at\n"
    "most 10 times a second ({\"annotations\":{\"pointers\":N,\"drawings\":N,\"previews\":N,\"pings\":N}})\n"
    "with each newly finished drawing ({\"drawing\":{\"shape\":N,\"points\":[[x,y],...],...}}) on\n"
    "stdout; with --input log also every input event ({\"input\":...}). The log goes to stderr.\n"
    "Exit code 0 after a clean stop, 1 when sharing could not start, 2 for wrong usage.\n"
    "\n"
    "  --port N              TCP port to listen on (default 7788; 0 picks a free one)\n"
    "  --loopback            listen on 127.0.0.1 only (default: every address)\n"
    "  --code CODE           access code viewers must give (default: any code)\n"
    "  --max-viewers N       viewer limit, 1 to 8 (default 4)\n"
    "  --quality Q           JPEG quality 5 to 100 (default 62)\n"
    "  --fps F               frames per second 1 to 75 (default 30)\n"
    "  --half                half resolution\n"
    "  --compress-colour     4:2:0 colour\n"
    "  --allow-control       allow remote control\n"
    "  --input log|inject    'inject' sends viewers' input to this desktop; 'log' prints each event\n"
    "                        as a JSON line instead (default: inject on Windows, log elsewhere)\n"
    "  --share-clipboard     share the clipboard\n"
    "  --share-audio         share the sound\n"
    "  --allow-plaintext     also admit viewers that do not encrypt (default: encrypted only)\n"
    "  --monitor N           index of the monitor to share (default 0)\n"
    "  --shared-screens MASK monitors viewers may pick, bit i for monitor i, decimal or 0x hex\n"
    "                        (default: all)\n"
    "  --source SOURCE       'screen' (default) or synthetic:WIDTHxHEIGHT[:static|typing|scroll|video|caret]\n"
    "  --relay HOST[:PORT]   relay server (its port defaults to the sharing port)\n"
    "  --id ID               this host's relay ID\n"
    "  --duration SECONDS    stop after this long (stdin is then not watched)\n"
    "  --jpeg turbo|wic      JPEG encoder: libjpeg-turbo (default) or the imaging component's (Windows)\n"
    "  --name NAME           the host's name on its chat lines and file offers (default: the computer's)\n"
    "  --accept-files FOLDER accept every file a viewer offers into FOLDER (default: decline them)\n"
    "  --send FILE...        offer the files to the viewers with the extras (encrypted sessions that\n"
    "                        ask for chat and files), each as it joins\n"
    "  --chat                send each line of stdin as a chat message (stdin is then not read for\n"
    "                        the overlay); every chat line is printed as {\"chat\":{...}}\n"
    "Transfers are printed as {\"transfer\":{\"viewer\":N,\"direction\":..,\"state\":..,...}}.\n";

// Set from the signal handler and from the stdin watcher thread and polled by the main loop, so it
// has to be atomic.
std::atomic<bool> gStop{false};

void OnSignal(int) { gStop.store(true); }

// The workload defaults to Static with waitWhenIdle before the optional suffix is read, so
// "640x480" alone is a static screen and "640x480:video" overrides only the workload. With no
// colon, substr(0, npos) takes the whole text as the size.
bool ParseSynthetic(const std::string& text, SyntheticOptions& out) {
  // WIDTHxHEIGHT[:WORKLOAD]
  const std::size_t colon = text.find(':');
  const std::string size = text.substr(0, colon);
  if (!ParseSize(size, 1, SyntheticSource::kMaxEdge, out.width, out.height)) return false;
  out.workload = SyntheticWorkload::Static;
  out.waitWhenIdle = true;
  if (colon != std::string::npos && !ParseSyntheticWorkload(text.substr(colon + 1), out.workload)) return false;
  return true;
}

// The server's event handler, the input sink and the main loop all print through PrintLine; this
// lock keeps their JSON lines from interleaving.
std::mutex gOutput;

// Each line is flushed at once, so a process reading the pipe sees every event as it happens and
// not when a buffer fills.
void PrintLine(const std::string& line) {
  std::lock_guard lock(gOutput);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A u32 in decimal or, with 0x in front, in hex.
bool ParseMask(const std::string& text, std::uint32_t& out) {
  // Hex needs at least one digit after the prefix. "0x" alone is taken as decimal and rejected for
  // its 'x'. The length caps (8 hex digits, 10 decimal) keep strtoull from overflowing. 4294967296
  // passes the length check but fails the range check below.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (value > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

// The system's keyboard layout and monitors, but no cursor: in log mode nothing moves the cursor,
// so watching it would take every logged move for the person at the host moving the mouse and hold
// remote input back. With a synthetic screen the monitors are left out too: that screen is the
// whole desktop.
class LoggedInputPlatform final : public InputPlatform {
 public:
  LoggedInputPlatform(std::unique_ptr<InputPlatform> system, bool systemMonitors)
      : system_(std::move(system)), systemMonitors_(systemMonitors) {}
  std::uint16_t ScanCodeForKey(std::uint16_t vk) override { return system_->ScanCodeForKey(vk); }
  bool CursorPosition(CursorPoint&) override { return false; }
  std::vector<Rect> MonitorRects() override { return systemMonitors_ ? system_->MonitorRects() : std::vector<Rect>{}; }
  Rect SystemVirtualScreen() override { return systemMonitors_ ? system_->SystemVirtualScreen() : Rect{}; }

 private:
  std::unique_ptr<InputPlatform> system_;
  bool systemMonitors_;
};

// Four counts of at most 20 digits each, plus the fixed text, stay within the 160 bytes.
std::string AnnotationsLine(const AnnotationCounts& c) {
  char line[160];
  std::snprintf(line, sizeof line, "{\"annotations\":{\"pointers\":%zu,\"drawings\":%zu,\"previews\":%zu,\"pings\":%zu}}",
                c.pointers, c.drawings, c.previews, c.pings);
  return line;
}

// The newest finished drawing, so a check can compare what a viewer drew with what arrived.
std::string NewestDrawingLine(const Drawing& d) {
  std::string line = "{\"drawing\":{\"shape\":" + std::to_string(static_cast<int>(d.kind)) +
                     ",\"viewer\":" + std::to_string(d.viewerId) + ",\"text\":" + JsonString(WideToUtf8(d.text)) +
                     ",\"points\":[";
  char point[48];
  // Only the first 64 points are listed, while pointCount gives the full number: a drawing of 200
  // points lists 64 and reports 200.
  for (std::size_t i = 0; i < d.points.size() && i < 64; ++i) {
    std::snprintf(point, sizeof point, "%s[%.4f,%.4f]", i ? "," : "", d.points[i].x, d.points[i].y);
    line += point;
  }
  return line + "],\"pointCount\":" + std::to_string(d.points.size()) + "}}";
}

// The port is passed in by the caller rather than taken from the statistics. latencyMs carries the
// largest latency the server reports.
std::string StatsLine(const ServerStatistics& s, std::uint16_t port) {
  char line[320];
  std::snprintf(line, sizeof line,
                "{\"stats\":{\"running\":%s,\"port\":%u,\"viewers\":%u,\"kbps\":%u,\"fps\":%u,"
                "\"tilesPerSecond\":%u,\"latencyMs\":%u,\"pictureLevel\":%u}}",
                s.running ? "true" : "false", static_cast<unsigned>(port), s.viewers, s.kbps, s.framesPerSecond,
                s.tilesPerSecond, s.largestLatencyMs, s.pictureLevel);
  return line;
}

}  // namespace

// Parses every option before anything starts, then sets up the engine's dependencies, the overlay
// and the server, and polls in one loop until a stop condition is met. The log observer it
// installs is cleared on each return after that point.
int RunHost(const Args& args) {
  ShareOptions options;
  options.frameRate = 30;
  options.quality = 62;
  options.maxViewers = 4;
  bool synthetic = false;
  SyntheticOptions syntheticOptions;
  std::string relay;
  long long durationSeconds = -1;
  // The default input mode depends on whether this system can inject input; --input overrides it.
  bool logInput = !SystemInputInjects();
  JpegCodecChoice jpeg = JpegCodecChoice::Turbo;
  OverlayOptions overlayOptions;
  std::string hostName;
  std::string acceptFolder;
  std::vector<std::string> sendFiles;
  bool chat = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHostUsage, stdout);
      std::fputs(kOverlayUsage, stdout);
      return 0;
    }
    // The next argument is read eagerly but consumed (i advanced) only by options that take a
    // value, so a flag followed by another option leaves that option to be read next.
    const bool hasValue = i + 1 < args.size();
    const std::string value = hasValue ? args[i + 1] : std::string();
    long long number = 0;
    // On success moves i past the value. On failure prints the allowed range, and the caller
    // returns 2.
    auto numberArg = [&](long long low, long long high) {
      if (!hasValue || !ParseNumber(value, low, high, number)) {
        std::fprintf(stderr, "tavrix-cli host: %s needs a number from %lld to %lld\n", arg.c_str(), low, high);
        return false;
      }
      ++i;
      return true;
    };
    if (arg == "--port") {
      if (!numberArg(0, 65535)) return 2;
      options.port = static_cast<std::uint16_t>(number);
    } else if (arg == "--max-viewers") {
      if (!numberArg(1, 8)) return 2;
      options.maxViewers = static_cast<std::int32_t>(number);
    } else if (arg == "--quality") {
      if (!numberArg(5, 100)) return 2;
      options.quality = static_cast<std::uint8_t>(number);
    } else if (arg == "--fps") {
      if (!numberArg(1, 75)) return 2;
      options.frameRate = static_cast<std::uint8_t>(number);
    } else if (arg == "--monitor") {
      if (!numberArg(0, 1000)) return 2;
      options.monitor = static_cast<std::uint32_t>(number);
    } else if (arg == "--duration") {
      // 86400 * 365 is one year in seconds.
      if (!numberArg(0, 86400 * 365)) return 2;
      durationSeconds = number;
    } else if (arg == "--loopback") {
      options.listenOn = ListenScope::kLoopback;
    } else if (arg == "--half") {
      options.halfResolution = true;
    } else if (arg == "--compress-colour") {
      options.compressColour = true;
    } else if (arg == "--allow-control") {
      options.allowRemoteControl = true;
    } else if (arg == "--share-clipboard") {
      options.shareClipboard = true;
    } else if (arg == "--allow-plaintext") {
      options.allowPlaintext = true;
    } else if (arg == "--chat") {
      chat = true;
    } else if (arg == "--send") {
      // Every argument up to the next option is a file.
      while (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) sendFiles.push_back(args[++i]);
      // The list collects files from every --send, so a later --send with no files passes once an
      // earlier one gave some. A lone "-" counts as a file, since only arguments longer than one
      // character that start with '-' end the list.
      if (sendFiles.empty()) {
        std::fprintf(stderr, "tavrix-cli host: --send needs at least one file\n");
        return 2;
      }
    } else if (arg == "--name" || arg == "--accept-files") {
      // An empty value is refused here, unlike --code, --relay and --id, which accept one.
      if (!hasValue || value.empty()) {
        std::fprintf(stderr, "tavrix-cli host: %s needs a value\n", arg.c_str());
        return 2;
      }
      ++i;
      (arg == "--name" ? hostName : acceptFolder) = value;
    } else if (arg == "--share-audio") {
      options.shareAudio = true;
    } else if (arg == "--input") {
      if (!hasValue || (value != "log" && value != "inject")) {
        std::fprintf(stderr, "tavrix-cli host: --input takes 'log' or 'inject'\n");
        return 2;
      }
      ++i;
      logInput = value == "log";
    } else if (arg == "--jpeg") {
      if (!ParseJpegOption("host", hasValue, value, jpeg)) return 2;
      ++i;
    } else if (arg == "--shared-screens") {
      if (!hasValue || !ParseMask(value, options.allowedMonitors)) {
        std::fprintf(stderr, "tavrix-cli host: --shared-screens takes a mask from 0 to 0xFFFFFFFF\n");
        return 2;
      }
      ++i;
    } else if (arg == "--code" || arg == "--source" || arg == "--relay" || arg == "--id") {
      if (!hasValue) {
        std::fprintf(stderr, "tavrix-cli host: %s needs a value\n", arg.c_str());
        return 2;
      }
      ++i;
      // The three plain values are stored as given; only --source is checked, and a later --source
      // overrides an earlier one.
      if (arg == "--code") {
        options.code = value;
      } else if (arg == "--relay") {
        relay = value;
      } else if (arg == "--id") {
        options.id = value;
      } else if (value == "screen") {
        synthetic = false;
      } else if (value.rfind("synthetic:", 0) == 0 && ParseSynthetic(value.substr(10), syntheticOptions)) {
        synthetic = true;
      } else {
        std::fprintf(stderr, "tavrix-cli host: --source takes 'screen' or synthetic:WIDTHxHEIGHT[:WORKLOAD]\n");
        return 2;
      }
    } else if (const int taken = ParseOverlayOption(args, i, overlayOptions); taken != 0) {
      if (taken == 2) return 2;
    } else {
      std::fprintf(stderr, "tavrix-cli host: unknown option '%s' (try --help)\n", arg.c_str());
      return 2;
    }
  }
  // Runs after all options are read, because overlay options can clash only in combination.
  if (!CheckOverlayOptions(overlayOptions)) return 2;
  if (!relay.empty()) {
    // HOST[:PORT]; an IPv6 address is given in brackets when it carries a port.
    options.relayPort = options.port;
    std::string host = relay;
    // The last colon separates the port only when it is the only colon or, for a bracketed host,
    // when it comes after the ']'. "host:9000" gives port 9000 and "[::1]:9000" gives host ::1 and
    // port 9000. A bare "::1" has several colons, so it keeps the sharing port.
    const std::size_t colon = relay.rfind(':');
    const bool bracketed = !relay.empty() && relay.front() == '[';
    if (colon != std::string::npos && (bracketed ? relay.find(']') < colon : relay.find(':') == colon)) {
      long long port = 0;
      if (!ParseNumber(relay.substr(colon + 1), 1, 65535, port)) {
        std::fprintf(stderr, "tavrix-cli host: --relay takes HOST[:PORT]\n");
        return 2;
      }
      options.relayPort = static_cast<std::uint16_t>(port);
      host = relay.substr(0, colon);
    }
    // Strips the brackets, so "[::1]" without a port also becomes ::1.
    if (bracketed && host.size() >= 2 && host.back() == ']') host = host.substr(1, host.size() - 2);
    options.relayServer = host;
  }

  // Engine log lines go to stderr as "LEVEL message", which keeps stdout for JSON lines only.
  SetLogToDebugOutput(false);
  SetLogObserver([](std::uint32_t level, const std::wstring& message) {
    const std::string line = WideToUtf8(FormatText(L"%s %s\n", LogLevelName(level), message));
    std::fwrite(line.data(), 1, line.size(), stderr);
  });

  // Network and COM setup are held for the rest of the function. Being declared before the server,
  // they are released after it.
  sock::NetworkInit network;
  ComApartment apartment;

  ServerDependencies deps;
  deps.encoderFactory = JpegEncoderFactoryFor(jpeg);
  // A synthetic source reports no monitors, so the server only has the generated picture to share.
  if (synthetic) {
    deps.makeCapture = [syntheticOptions] {
      return std::make_unique<ScreenCapture>(std::make_unique<SyntheticSource>(syntheticOptions));
    };
    deps.monitors = [] { return std::vector<MonitorInfo>{}; };
  }
  if (logInput) {
    // Kept nowhere: each event is printed as it would have been sent.
    deps.inputSink = std::make_shared<RecordingInputSink>(0, [](const InputEvent& event) {
      PrintLine(InputEventJson(event));
    });
    // The system's monitors are kept only when the real screen is shared.
    deps.inputPlatform = std::make_shared<LoggedInputPlatform>(CreateSystemInputPlatform(), !synthetic);
  }
  HostOverlay overlay(overlayOptions, PrintLine);  // outlives the server, whose events it hears
  Server server(std::move(deps));
  // Set by the event handler on any thread and cleared by the main loop, which then looks for new
  // viewers to offer files to.
  std::atomic<bool> joined{false};
  server.SetEventHandler([&overlay, &joined](ServerEvent event, const std::wstring& text) {
    overlay.OnServerEvent(event);
    if (event == ServerEvent::ViewerJoined) joined.store(true);
    // Chat and transfers have lines of their own, printed by the loop below.
    if (event == ServerEvent::ChatReceived || event == ServerEvent::TransfersChanged) return;
    PrintLine(std::string("{\"event\":") + JsonString(ServerEventName(event)) + ",\"text\":" +
              JsonString(WideToUtf8(text)) + "}");
  });

  if (!hostName.empty()) server.SetHostDisplayName(Utf8ToWide(hostName));
  // Without --accept-files, every file a viewer offers is declined.
  if (acceptFolder.empty()) {
    server.SetFileAnswer(FileChannelOptions::Answer::kDeclineAll);
  } else {
    server.SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
    server.SetDownloadFolder(std::filesystem::u8path(acceptFolder));
  }

  std::wstring error;
  if (!server.Start(options, error)) {
    std::fprintf(stderr, "Could not start: %s\n", WideToUtf8(error).c_str());
    SetLogObserver({});
    return 1;
  }

  // A synthetic screen sits at the desktop's origin; the real one is the shared monitor.
  const Rect syntheticScreen{0, 0, static_cast<std::int32_t>(syntheticOptions.width),
                             static_cast<std::int32_t>(syntheticOptions.height)};
  // The server has already started here, so it is stopped on this failure path too before
  // returning 1.
  if (!overlay.Start(server, synthetic ? syntheticScreen : Rect{})) {
    server.Stop();
    SetLogObserver({});
    return 1;
  }

  // The handlers are installed only after a successful start, so Ctrl+C before this point ends the
  // process the default way.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  InputLines chatInput;
  // Stdin feeds either chat or the overlay's requests, never both, and is not read at all when
  // --duration is given.
  if (chat && durationSeconds < 0) {
    chatInput.Start();
  } else if (durationSeconds < 0) {
    // Ends the run when stdin closes; never joined, as a read cannot be interrupted portably.
    std::thread([] {
      std::string line;
      for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c != '\n') {
          // Overlay requests are short, so only the first 64 characters of a line are kept.
          if (c != '\r' && line.size() < 64) line.push_back(static_cast<char>(c));
          continue;
        }
        OverlayInputLine(line);
        line.clear();
      }
      // Closing stdin ends the run.
      gStop.store(true);
    }).detach();
  }

  const auto start = std::chrono::steady_clock::now();
  // The first stats line comes one second after the start. Each later due time adds a second to
  // the previous one, so the lines keep a one-second cadence instead of drifting with loop delays.
  auto nextStats = start + std::chrono::seconds(1);
  // The counter starts at its current value, so no annotations line is printed until something
  // changes. The first change is then printed at once.
  auto nextAnnotations = start;
  std::uint64_t annotationsShown = server.annotations().changeCounter();
  std::size_t drawingsShown = 0;
  std::wstring relayStatus;
  ChatPrinter chatPrinter;
  TransferPrinter transferPrinter;
  std::vector<std::uint32_t> offeredTo;  // the viewers the files were offered to
  while (!gStop.load()) {
    if (chat && durationSeconds < 0) {
      for (const std::string& line : chatInput.Take()) {
        // Empty lines are skipped. A message the server refuses is reported as an error line and
        // does not end the run.
        if (!line.empty() && !server.SendChat(Utf8ToWide(line))) {
          PrintLine("{\"error\":\"the chat message was not sent (1 to 4,096 UTF-16 units)\"}");
        }
      }
      // With --chat, closing stdin ends the run here rather than through gStop, after the last
      // lines taken above were sent.
      if (chatInput.Ended()) break;
    }
    // exchange clears the flag, so the viewer list is scanned once for each batch of join events
    // rather than on every pass.
    if (!sendFiles.empty() && joined.exchange(false)) {
      // Each viewer with the extras gets one offer, as it joins.
      for (const ViewerInfo& viewer : server.Viewers()) {
        // offeredTo keeps each viewer id to one offer, even if join events repeat; viewers without
        // the extras are skipped.
        if (!viewer.extras || std::find(offeredTo.begin(), offeredTo.end(), viewer.id) != offeredTo.end()) continue;
        offeredTo.push_back(viewer.id);
        std::vector<std::filesystem::path> files;
        for (const std::string& f : sendFiles) files.push_back(std::filesystem::u8path(f));
        std::wstring refusal;
        // A return of 0 is treated as a refusal, with the reason in refusal.
        if (server.OfferFilesTo(viewer.id, files, refusal) == 0) {
          PrintLine("{\"error\":" + JsonString(WideToUtf8(refusal)) + "}");
        }
      }
    }
    for (const std::string& line : chatPrinter.Take(server.ChatLines())) PrintLine(line);
    for (const ViewerTransfer& t : server.Transfers()) {
      // Each transfer is passed on its own with its viewer id, so the printer tells apart
      // transfers of different viewers that share an offer number.
      for (const std::string& line : transferPrinter.Take({t.status}, t.viewerId)) PrintLine(line);
    }
    // Printed only when the status differs from the last one printed. An empty status at the start
    // prints nothing.
    if (const std::wstring status = server.RelayStatus(); status != relayStatus) {
      relayStatus = status;
      PrintLine("{\"relay\":" + JsonString(WideToUtf8(status)) + "}");
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked before the stats, so the run ends on the first pass after the duration; --duration 0
    // stops on the first pass.
    if (durationSeconds >= 0 && now - start >= std::chrono::seconds(durationSeconds)) break;
    if (now >= nextStats) {
      nextStats += std::chrono::seconds(1);
      PrintLine(StatsLine(server.Statistics(), server.port()));
    }
    // What the overlay would show: aged as the home window ages it, printed when it changes.
    AnnotationStore& annotations = server.annotations();
    // Expiry runs on every pass, not only when a line is due, with the time in milliseconds
    // derived from NowMicros.
    annotations.Expire(static_cast<std::uint64_t>(NowMicros() / 1000));
    // At most one annotations line per 100 ms. A change inside that window is not lost: the
    // counter still differs once the window passes, and the line is printed then.
    if (now >= nextAnnotations && annotations.changeCounter() != annotationsShown) {
      annotationsShown = annotations.changeCounter();
      nextAnnotations = now + std::chrono::milliseconds(100);
      const AnnotationCounts counts = annotations.Counts();
      PrintLine(AnnotationsLine(counts));
      // A drawing line is printed only when the count rose, and the newest drawing is taken as the
      // last one in the snapshot. Counts going from 2 to 3 print one drawing line; going from 3 to
      // 2 prints none but lowers drawingsShown to 2.
      if (counts.drawings > drawingsShown) {
        const AnnotationSnapshot snapshot = annotations.Snapshot(static_cast<std::uint64_t>(NowMicros() / 1000));
        if (!snapshot.drawings.empty()) PrintLine(NewestDrawingLine(snapshot.drawings.back()));
      }
      drawingsShown = counts.drawings;
    }
    // Runs on every pass; the sleep after it makes a pass about 5 ms long with the overlay shown
    // and about 20 ms without.
    overlay.Tick(server);
    // The overlay is painted about every 5 ms while sharing, as the home window paints it.
    std::this_thread::sleep_for(std::chrono::milliseconds(overlay.active() ? 5 : 20));
  }
  // Finish takes the server for the last paint and dump, so it runs before Stop.
  overlay.Finish(server);
  server.Stop();
  SetLogObserver({});
  return 0;
}

}  // namespace tvx::cli
