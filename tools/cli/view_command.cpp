// tavrix-cli view HOST: a headless viewer. It prints every engine event and a statistics line once
// a second as JSON lines, and can save the picture it ended with.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "cli_text.h"
#include "commands.h"
#include "extras_lines.h"
#include "foundation/text.h"
#include "net/message_types.h"
#include "net/socket_api.h"
#include "ui/overlay/bmp_file.h"
#include "viewer/picture_preset.h"
#include "viewer/viewer_client.h"

namespace tvx::cli {
namespace {

constexpr const char* kUsage =
    "usage: tavrix-cli view HOST [--port N] [--code CODE] [--name NAME] [--relay-id ID]\n"
    "                           [--picture Auto|Light|Balanced|Sharp|Best] [--sound]\n"
    "                           [--duration SECONDS] [--frames N] [--save FILE.bmp] [--classic]\n"
    "                           [--allow-plaintext] [--send FILE...] [--accept-files FOLDER] [--chat]\n"
    "Connects to a sharing host and prints one JSON line per event and a stats line each second,\n"
    "and at the end which picture messages the host sent (\"extended\" or \"classic\").\n"
    "Once connected it prints how the session is protected: {\"security\":\"encrypted\"}, \"encrypted,\n"
    "not verified\" (the host requires no code) or \"not encrypted\". A host that offers no encryption\n"
    "is refused unless --allow-plaintext is given.\n"
    "--classic asks only for the classic picture (complete JPEG tiles), as an older viewer does.\n"
    "--send FILE... offers the files to the host once it offers the extras (encrypted sessions\n"
    "only), prints the transfer as JSON lines ({\"transfer\":{...}}) and ends the session when the\n"
    "offer is complete, declined or failed (unless --chat or --duration keeps it going).\n"
    "--accept-files FOLDER accepts every file the host offers into FOLDER; without it they are\n"
    "declined. --chat sends each line of standard input as a chat message and prints every chat\n"
    "line as {\"chat\":{\"sequence\":N,\"sender\":\"..\",\"text\":\"..\",...}}.\n"
    "Exits 0 when the session ran (and the files were sent), 1 when connecting failed or was\n"
    "refused (or the files were not sent).\n";
// How long a viewer with files to send waits for the host to offer the extras.
constexpr auto kExtrasWait = std::chrono::seconds(10);

// USERNAME is tried before USER, and an unset or empty variable is skipped. With neither set, the
// name is Viewer.
std::wstring DefaultName() {
  for (const char* variable : {"USERNAME", "USER"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return Utf8ToWide(value);
  }
  return L"Viewer";
}

// The parsed command line. Defaults stand for options not given, e.g. port 7788, and frames 0
// means no frame limit.
struct ViewOptions {
  std::string host;
  std::uint16_t port = 7788;
  std::string code;
  std::wstring name;
  std::string relayId;
  std::optional<PicturePreset> picture;
  bool sound = false;
  bool allowPlaintext = false;
  double durationSeconds = 0;  // 0: until the session ends
  unsigned long long frames = 0;
  std::string savePath;
  bool classic = false;
  std::vector<std::string> send;
  std::string acceptFolder;
  bool chat = false;
};

// 0 on success, else the exit code for wrong usage.
int ParseArgs(const Args& args, ViewOptions& o) {
  // The default name is set first so that a later --name replaces it.
  o.name = DefaultName();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and steps past it. Returns false when the
    // option is the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      // -1 tells RunView that help was printed and the exit code is 0.
      return -1;
    } else if (a == "--port") {
      if (!value(v) || !ParseNumber(v, 1, 65535, n)) return 2;
      o.port = static_cast<std::uint16_t>(n);
    } else if (a == "--code") {
      if (!value(o.code)) return 2;
    } else if (a == "--name") {
      if (!value(v)) return 2;
      o.name = Utf8ToWide(v);
    } else if (a == "--relay-id") {
      if (!value(v)) return 2;
      o.relayId = WideToUtf8(DigitsOnly(Utf8ToWide(v)));
    } else if (a == "--picture") {
      // PicturePresetFromName returns an optional. An empty one, for an unknown name, fails the
      // test and so the parse.
      if (!value(v) || !(o.picture = PicturePresetFromName(v))) return 2;
    } else if (a == "--classic") {
      o.classic = true;
    } else if (a == "--sound") {
      o.sound = true;
    } else if (a == "--allow-plaintext") {
      o.allowPlaintext = true;
    } else if (a == "--duration") {
      if (!value(v)) return 2;
      char* end = nullptr;
      o.durationSeconds = std::strtod(v.c_str(), &end);
      // The whole value must be a number above zero. The end pointer rejects trailing text such as
      // "5s", and the negated comparison also rejects NaN.
      if (end == v.c_str() || *end != '\0' || !(o.durationSeconds > 0)) return 2;
    } else if (a == "--frames") {
      if (!value(v) || !ParseNumber(v, 1, 1'000'000'000, n)) return 2;
      o.frames = static_cast<unsigned long long>(n);
    } else if (a == "--save") {
      if (!value(o.savePath)) return 2;
    } else if (a == "--send") {
      // Every argument up to the next option is a file.
      while (i + 1 < args.size() && !(args[i + 1].size() > 1 && args[i + 1][0] == '-')) o.send.push_back(args[++i]);
      // The file list runs up to the next argument that is longer than one character and starts
      // with '-'. --send with no file after it is wrong usage.
      if (o.send.empty()) return 2;
    } else if (a == "--accept-files") {
      if (!value(o.acceptFolder) || o.acceptFolder.empty()) return 2;
    } else if (a == "--chat") {
      o.chat = true;
    } else if (!a.empty() && a[0] != '-' && o.host.empty()) {
      o.host = a;
    } else {
      return 2;
    }
  }
  // A command line without a host is wrong usage.
  return o.host.empty() ? 2 : 0;
}

}  // namespace

int RunView(const Args& args) {
  ViewOptions o;
  const int parsed = ParseArgs(args, o);
  // -1 means help already went to stdout. Any other nonzero result prints the usage to stderr and
  // exits 2.
  if (parsed == -1) return 0;
  if (parsed != 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  using Clock = std::chrono::steady_clock;
  sock::NetworkInit network;
  std::mutex mutex;
  std::condition_variable changed;
  // Events handed over from engine threads. The mutex guards this queue, and only the loop below
  // prints its events.
  std::deque<std::pair<ClientEvent, std::wstring>> pending;

  ViewerClient::Options clientOptions;
  clientOptions.allowPlaintext = o.allowPlaintext;
  clientOptions.pictureForms = !o.classic;
  ViewerClient client(clientOptions);
  // The handler runs on engine threads under the engine's event lock: it only hands the event over.
  client.SetEventHandler([&](ClientEvent event, const std::wstring& text) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending.emplace_back(event, text);
    }
    changed.notify_all();
  });
  // Without --accept-files every offered file is declined. With it, all are accepted into that
  // folder.
  if (o.acceptFolder.empty()) {
    client.SetFileAnswer(FileChannelOptions::Answer::kDeclineAll);
  } else {
    client.SetFileAnswer(FileChannelOptions::Answer::kAcceptAll);
    client.SetDownloadFolder(std::filesystem::u8path(o.acceptFolder));
  }
  InputLines input;
  // Standard input is read only with --chat.
  if (o.chat) input.Start();
  std::deque<std::string> unsent;  // typed before the host offered the extras
  ChatPrinter chatPrinter;
  TransferPrinter transferPrinter;
  // Stays 0 until OfferFiles succeeds. A nonzero value then picks out this viewer's own transfers
  // below.
  std::uint32_t offer = 0;
  bool offerFailed = false;
  bool sent = false;
  // Set at Connected. The wait of kExtrasWait for the extras is counted from here.
  std::optional<Clock::time_point> connectedAt;
  client.Connect(Utf8ToWide(o.host), o.port, o.code, o.name, o.relayId);

  const auto start = Clock::now();
  auto nextStats = start + std::chrono::seconds(1);
  // Becomes true at the first Connected event. It decides the exit code and whether the final
  // picture line is printed.
  bool ran = false;
  bool over = false;
  bool stopRequested = false;
  unsigned long long frames = 0;
  while (!over) {
    std::deque<std::pair<ClientEvent, std::wstring>> events;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // Wakes when an event arrives, at the next stats tick, or after at most 100 ms, so the stop
      // checks run at least ten times a second.
      changed.wait_until(lock, std::min(nextStats, Clock::now() + std::chrono::milliseconds(100)),
                         [&] { return !pending.empty(); });
      // Swapping takes every pending event at once, so printing happens outside the lock and the
      // handler never waits on stdout.
      events.swap(pending);
    }
    for (const auto& [event, text] : events) {
      // Chat and transfers have lines of their own below.
      if (event == ClientEvent::Chat || event == ClientEvent::Transfers) continue;
      // Every other event is printed before it is acted on.
      std::printf("{\"event\":\"%s\",\"text\":%s}\n", ClientEventName(event), JsonString(WideToUtf8(text)).c_str());
      switch (event) {
        case ClientEvent::Connected:
          ran = true;
          connectedAt = Clock::now();
          std::printf("{\"security\":%s}\n", JsonString(WideToUtf8(client.SecurityText())).c_str());
          if (o.picture) {
            // Without a window there is no picture area to fit: Auto asks for the Sharp level.
            const PicturePreset level = *o.picture == PicturePreset::Auto ? PicturePreset::Sharp : *o.picture;
            client.Send(msg::kPictureRequest, Encode(PictureRequestFor(level)));
          }
          if (o.sound) client.SetSound(true);
          break;
        case ClientEvent::Frame:
          ++frames;
          break;
        case ClientEvent::Ended:
        case ClientEvent::EndedByHost:
        case ClientEvent::Refused:
        case ClientEvent::Failed:
          // Any of these four events ends the loop once the rest of this pass is done.
          over = true;
          break;
        default:
          break;
      }
    }
    // Chat and files need a live connection. Lines typed earlier wait in unsent until the host
    // offers the extras.
    if (client.IsConnected()) {
      for (std::string& line : input.Take()) unsent.push_back(std::move(line));
      if (client.ExtrasOn()) {
        for (; !unsent.empty(); unsent.pop_front()) {
          // Empty lines are dropped without an error, and a line SendChat refuses gets one error
          // line. Either way, the line leaves the queue.
          if (!unsent.front().empty() && !client.SendChat(Utf8ToWide(unsent.front()))) {
            std::printf("{\"error\":\"the chat message was not sent (1 to 4,096 UTF-16 units)\"}\n");
          }
        }
        // Files are offered once: a success makes offer nonzero, and a failure sets offerFailed.
        if (!o.send.empty() && offer == 0 && !offerFailed) {
          std::vector<std::filesystem::path> files;
          for (const std::string& f : o.send) files.push_back(std::filesystem::u8path(f));
          std::wstring error;
          offer = client.OfferFiles(files, error);
          if (offer == 0) {
            offerFailed = true;
            std::printf("{\"error\":%s}\n", JsonString(WideToUtf8(error)).c_str());
          }
        }
      } else if (!o.send.empty() && !offerFailed && connectedAt && Clock::now() - *connectedAt > kExtrasWait) {
        // If the extras are still off 10 s after connecting, sending counts as failed, which lets
        // the session end below.
        offerFailed = true;
        std::printf("{\"error\":\"the host offers no file transfers in this session\"}\n");
      }
    }
    for (const std::string& line : chatPrinter.Take(client.ChatLines())) std::printf("%s\n", line.c_str());
    const std::vector<TransferStatus> transfers = client.Transfers();
    for (const std::string& line : transferPrinter.Take(transfers)) std::printf("%s\n", line.c_str());
    // Sending is over when the offer failed or its transfer finished. sent records whether it
    // finished complete.
    bool sendingOver = offerFailed;
    bool receiving = false;  // a file from the host is still coming (or waiting to be answered)
    for (const TransferStatus& t : transfers) {
      if (t.direction == TransferDirection::kReceiving) {
        // An incoming file that is still unfinished keeps the session open, even when this
        // viewer's sending is over.
        receiving = receiving || !TransferFinished(t.state);
        continue;
      }
      // Only finished transfers of this viewer's own offer count; with offer 0 none do.
      if (offer == 0 || t.offer != offer || !TransferFinished(t.state)) continue;
      sendingOver = true;
      sent = t.state == TransferState::kComplete;
    }
    sendingOver = sendingOver && !receiving;
    // With files to send and nothing else asked for, the session lasts as long as the sending.
    if (!o.send.empty() && sendingOver && !o.chat && o.durationSeconds == 0 && !stopRequested && !over) {
      // Stopping is asked for only once. The loop ends at once only if no event is waiting;
      // otherwise the waiting events are printed first.
      stopRequested = true;
      client.Stop();
      std::lock_guard<std::mutex> lock(mutex);
      if (pending.empty()) over = true;
    }
    const auto now = Clock::now();
    if (now >= nextStats) {
      // The next tick is counted from the last tick, not from now.
      nextStats += std::chrono::seconds(1);
      if (client.IsConnected()) {
        const ViewerStats s = client.Stats();
        const ScreenDescription d = client.ScreenInfo();
        std::printf("{\"stats\":{\"latency_ms\":%u,\"kbit_s\":%u,\"fps\":%u,\"width\":%u,\"height\":%u,\"frames\":%llu}}\n",
                    s.latencyMs, s.kbitPerSecond, s.framesPerSecond, d.width, d.height, frames);
      }
    }
    // The duration is compared in fractional seconds, e.g. --duration 2.5 stops 2,500 ms after
    // start.
    const bool timeUp = o.durationSeconds > 0 &&
                        now - start >= std::chrono::duration<double>(o.durationSeconds);
    // Either limit triggers the same stop, e.g. --frames 100 stops once the 100th Frame event has
    // been counted.
    if (!over && !stopRequested && ((o.frames != 0 && frames >= o.frames) || timeUp)) {
      // Ending the session reports Ended ("Disconnected.") or a cancelled connect, which ends
      // this loop once printed; with nothing running there is nothing to wait for.
      stopRequested = true;
      client.Stop();
      std::lock_guard<std::mutex> lock(mutex);
      if (pending.empty()) over = true;
    }
    std::fflush(stdout);
  }
  // Stop is called again even when the loop ended on its own. Events that arrived meanwhile are
  // printed next, again skipping chat and transfers.
  client.Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [event, text] : pending) {
      if (event == ClientEvent::Chat || event == ClientEvent::Transfers) continue;
      std::printf("{\"event\":\"%s\",\"text\":%s}\n", ClientEventName(event), JsonString(WideToUtf8(text)).c_str());
    }
    pending.clear();
  }
  // Printed only when the session connected. Stats tells which picture messages the host sent.
  if (ran) std::printf("{\"picture\":\"%s\"}\n", client.Stats().extendedPicture ? "extended" : "classic");
  std::fflush(stdout);

  if (!o.savePath.empty()) {
    // The framebuffer stays locked while its pixels are saved. No picture or a failed write exits
    // 1.
    Framebuffer& fb = client.framebuffer();
    auto lock = fb.Lock();
    if (!fb.HasPicture() || !SaveBmp24(o.savePath, fb.pixels().data(), fb.width(), fb.height(), fb.stride())) {
      std::fprintf(stderr, "tavrix-cli view: could not save %s\n", o.savePath.c_str());
      return 1;
    }
  }
  // With files to send, an offer that did not complete exits 1 even after a session ran. Otherwise
  // the exit code is 0 only if the viewer ever connected.
  if (!o.send.empty() && !sent) return 1;
  return ran ? 0 : 1;
}

}  // namespace tvx::cli
