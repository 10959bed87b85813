// The host engine: while the user shares a screen it listens for viewers, admits the ones that
// greet it correctly, streams the picture to each of them and takes their pointer-channel messages.
// Server is the façade the home window and the tools use; the work is done by its parts:
//   ViewerAdmission  the listener, the admission threads, the guard and the relay's dial-backs
//   ViewerRoster     the viewers' sessions in order of arrival
//   ClientSession    one viewer: its two connections, its three threads, its queues and handlers
//   PictureQueue, PointerQueue   what a session's two senders still have to send
//   PictureStreamer  the streaming thread: capture, encoder pool, batches, level, statistics
//   SoundRelay       sound capture and each listener's packets
//   RemoteInput      the injector, the arbiter and the control flag
//   ShareSettings    the settings of the running share
//   ChatRoom         the chat lines of the sessions with the extras (chat and files)
//
// Locks. Each part (the façade with its event lock included) has at most one lock, guarding only
// that part's data. No part calls another part, a session or the event handler while holding its
// own lock, so no two of these locks are ever held together, except:
//   - the roster lock is held while a new session is made and a session's flags (atomics only)
//     are read or set;
//   - the sound lock is held while the sound capture starts or stops (it waits for the device; its
//     thread's packets take the roster lock and a pointer queue's lock, never the sound lock);
//   - the remote-input lock is held across the injector's calls into the input sink;
//   - the event lock is held while the owner's handler runs; the handler must not call back in;
//   - the chat-send lock is held while a line is stamped and queued for every viewer (the chat
//     room's, the roster's and the pointer queues' locks are taken inside it, one at a time), so
//     every viewer gets the lines in the order of their numbers.
//
// The home window calls Start, Stop, the setters, Statistics and Viewers on its one UI thread.
// None of them waits for a peer, and no lock they take is ever held across a send or receive:
// every byte to a viewer is written by that viewer's own sender threads, sound included.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/thread_cpu.h"
#include "host/annotation_desk.h"
#include "host/chat_room.h"
#include "host/picture_streamer.h"
#include "host/remote_input.h"
#include "host/server_event.h"
#include "host/server_timings.h"
#include "host/session_neighbours.h"
#include "host/share_options.h"
#include "host/share_settings.h"
#include "host/sound_relay.h"
#include "host/viewer_admission.h"
#include "host/viewer_roster.h"
#include "media/input_platform.h"
#include "media/input_sink.h"
#include "media/jpeg_codec.h"
#include "media/loopback_source.h"
#include "media/monitor_info.h"
#include "media/screen_capture.h"
#include "transfer/chat_line.h"
#include "transfer/file_channel.h"
#include "transfer/transfer_status.h"

namespace tvx {

class AnnotationStore;

// What the engine is built from; every member has a working default.
struct ServerDependencies {
  // The capture opened at each start: the real screen when empty.
  std::function<std::unique_ptr<ScreenCapture>()> makeCapture;
  // The monitors attached to the desktop, for the monitor list; when it yields none, the captured
  // monitor alone is offered.
  std::function<std::vector<MonitorInfo>()> monitors;
  JpegEncoderFactory encoderFactory;
  LoopbackSourceFactory soundSource;
  // Reads the host's cursor (for the viewers and the local-mouse watch), keyboard layout and
  // monitors; the system's when empty.
  std::shared_ptr<InputPlatform> inputPlatform;
  // Where remote input goes: the system's input queue when empty.
  std::shared_ptr<InputSink> inputSink;
  // Milliseconds of a monotonic clock for control arbitration and drawings; NowMicros() / 1000
  // when empty.
  std::function<std::uint64_t()> clockMs;
  std::uint32_t processorCount = 0;  // 0: this machine's
  ServerTimings timings;
};

// One viewer as the home window lists it.
struct ViewerInfo {
  std::uint32_t id = 0;
  std::wstring name;
  std::uint32_t colour = 0;  // 0xAARRGGBB, for its pointer and drawings
  std::wstring address;
  bool joined = false;  // both channels are attached and its arrival was announced
  bool extras = false;  // it chats and exchanges files (an encrypted session that asked for them)
};

// One transfer with one viewer, as the home window lists it.
struct ViewerTransfer {
  std::uint32_t viewerId = 0;
  std::wstring viewerName;
  TransferStatus status;
};

struct ServerStatistics {
  std::uint32_t viewers = 0;  // joined (see ViewerInfo::joined)
  std::uint32_t kbps = 0;
  std::uint32_t framesPerSecond = 0;
  std::uint32_t tilesPerSecond = 0;
  bool running = false;
  std::uint32_t largestLatencyMs = 0;
  std::uint32_t pictureLevel = 0;
  std::int64_t threadCpuMicros = 0;  // processor time of the engine's threads so far
};

class Server final : private PictureSource, private SessionEvents, private ExtrasHub {
 public:
  explicit Server(ServerDependencies dependencies = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens, opens the capture and the encoders and starts the engine's threads. True at once when
  // already running; on failure nothing runs and `error` says why. Talks to no peer: the relay is
  // dialed by the relay link's own thread.
  bool Start(const ShareOptions& options, std::wstring& error);
  // Says goodbye to every viewer, then ends every thread and connection. Returns within a few
  // hundred milliseconds whatever the peers do: at most 100 ms waiting for the goodbyes to go out,
  // then every blocked thread notices the shut-down sockets within about 100 ms.
  void Stop();

  void SetEventHandler(ServerEventHandler handler);

  // The setters below return within milliseconds: they change settings and flags under short
  // locks and wake the threads that act on them.
  // Quality 5..100, frame rate 1..75 (0 counts as 1); applies to every viewer.
  void SetPicture(std::uint8_t quality, std::uint8_t frameRate, bool halfResolution, bool compressColour);
  // Nothing happens when nothing changes; otherwise every viewer is told the new permissions, and
  // turning control off releases every key and button remote input holds. Turning sound on for a
  // viewer that asked for it opens the sound device, which may take up to 3 s when the device
  // does not answer; no viewer's socket is waited for.
  void SetPermissions(bool allowControl, bool shareClipboard, bool shareAudio);
  // Shares another monitor from the streaming loop's next turn.
  void SetScreen(std::uint32_t index);
  // The viewer limit later admissions use (kept within 1..8), and how long new drawings stay (ms;
  // 0 keeps them until cleared): the home window changes both while sharing.
  void SetMaxViewers(std::int32_t maxViewers);
  void SetDrawingLifetime(std::uint32_t lifetimeMs);
  // The monitors viewers may pick (bit i for monitor i). When the one shown is no longer among
  // them, the first of them is shown instead; every viewer gets the new list.
  void SetSharedScreens(std::uint32_t mask);
  // Queues clipboard text for every viewer (at most 4 waiting per viewer; the oldest goes first).
  void SendClipboard(const std::string& utf8);
  // Starts or stops sound capture as the permissions and the viewers' requests want it. True when
  // it started the capture just now (the format is then queued for every listener). Waits for the
  // sound device only, never for a viewer.
  bool UpdateAudioCapture();

  // Both read counters and the client list under short locks only.
  ServerStatistics Statistics() const;
  // The viewers present, in order of arrival.
  std::vector<ViewerInfo> Viewers() const;
  bool running() const { return running_.load(); }
  // The port being listened on (useful after starting on port 0).
  std::uint16_t port() const { return admission_.Port(); }
  std::uint32_t pictureLevel() const { return streamer_.Level(); }
  // Connections still being greeted.
  std::uint32_t admissionsInProgress() const { return admission_.InProgress(); }
  // The relay link's status text for the home window, and whether it is registered.
  std::wstring RelayStatus() const;
  bool RelayReady() const;
  ShareOptions Options() const;
  // The desktop rectangle of the monitor being captured (empty before the capture opened), where
  // the overlay belongs.
  Rect CaptureRect() const;
  // What keeps the capture from working, as the user reads it ("" while it works): set when
  // opening or reopening the capture fails, cleared when a frame comes again.
  std::wstring CaptureProblem() const;
  // The viewers' pointers and drawings, for the overlay.
  AnnotationStore& annotations() { return *annotations_; }

  // Chat and files, with the viewers whose encrypted sessions asked for them (ViewerInfo::extras).
  // None of these waits for a peer: lines and offers are queued for the sessions' own threads.
  //
  // The name viewers see on the host's chat lines and offers: the person at the host; this
  // computer's name until it is set.
  void SetHostDisplayName(const std::wstring& name);
  std::wstring HostDisplayName() const;
  // A line from the person at the host for every viewer with the extras. False (nothing sent) when
  // the text is not 1 to 4,096 UTF-16 units or the engine is not running. Like every line, it is
  // raised as ChatReceived.
  bool SendChat(const std::wstring& text);
  // The lines of this share, in order (the person at the host's own are `mine`).
  std::vector<ChatLine> ChatLines() const;
  // Offers the files to every joined viewer with the extras, one offer each. Returns how many
  // viewers they were offered to; 0 with `error` set (a program text) when none.
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error);
  // The same to one viewer: its offer number, 0 with `error` set.
  std::uint32_t OfferFilesTo(std::uint32_t viewerId, const std::vector<std::filesystem::path>& files,
                             std::wstring& error);
  // An offer from viewer `viewerId` (its number) accepted or declined by the person at the host.
  void AnswerOffer(std::uint32_t viewerId, std::uint32_t offer, bool accept);
  void CancelTransfer(std::uint32_t viewerId, TransferDirection direction, std::uint32_t offer);
  // Every transfer of this share: those of viewers that left (as they ended), then those of the
  // viewers present in their order of arrival.
  std::vector<ViewerTransfer> Transfers() const;
  // How offers are answered (kAsk: each waits in Transfers for AnswerOffer) and where accepted files
  // land (empty, the default: the Downloads folder's Tavrix folder); both apply to later offers.
  void SetFileAnswer(FileChannelOptions::Answer answer);
  void SetDownloadFolder(const std::filesystem::path& folder);

 private:
  // PictureSource, for the sessions.
  ScreenDescription Description() const override;
  MonitorList Monitors() const override { return streamer_.Monitors(); }
  std::uint8_t Permissions() const override { return settings_.Permissions(); }
  std::uint32_t Kbps() const override { return streamer_.Kbps(); }
  std::uint32_t TilesPerSecond() const override { return streamer_.TilesPerSecond(); }
  void RequestPicture(const PictureRequest& request) override;
  bool ChooseScreen(std::uint32_t index) override;
  // SessionEvents, for the sessions.
  void Raise(ServerEvent event, const std::wstring& text) override;
  bool ClipboardShared() const override { return settings_.ClipboardShared(); }
  std::wstring ViewerName(std::uint32_t id) const override { return roster_.NameOf(id); }
  // ExtrasHub, for the sessions with the extras.
  void ChatSaid(ClientSession& session, const std::wstring& text) override;
  FileChannelOptions FileOptions(ClientSession& session) override;

  // A viewer joined: it hears of the extras when it asked for them.
  void Joined(ClientSession& session);
  // Keeps the transfers of sessions that ended, for Transfers.
  void KeepTransfersOf(const ViewerRoster::Sessions& ended);
  // Stamps a line, queues it for every viewer with the extras and tells the owner.
  void BroadcastChat(std::uint32_t senderId, const std::wstring& sender, const std::wstring& text);

  std::shared_ptr<ClientSession> MakeSession(ClientSession::Identity identity);
  // Every streaming turn: the departed viewers are let go and finished admissions joined.
  void Upkeep();
  void SayGoodbyes();
  // Marks something owed to every viewer with a picture channel.
  void MarkAllViewers(bool description, bool monitorList, bool permissions);

  ServerDependencies deps_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};

  // Charged by every engine thread and encoder worker; declared before the parts, which it outlives.
  ThreadCpuAccount threadCpu_;
  std::unique_ptr<AnnotationStore> annotations_;

  mutable std::mutex eventLock_;
  ServerEventHandler eventHandler_;

  ChatRoom chat_;
  std::mutex chatSendLock_;
  // The extras' settings: the host's name and the file answers' rules.
  mutable std::mutex extrasLock_;
  std::wstring hostName_;
  FileChannelOptions::Answer fileAnswer_ = FileChannelOptions::Answer::kAsk;
  std::filesystem::path downloadFolder_;  // empty: the default
  std::vector<ViewerTransfer> pastTransfers_;  // of the sessions that ended, at most kKeptPastTransfers
  static constexpr std::size_t kKeptPastTransfers = 200;

  ShareSettings settings_;
  ViewerRoster roster_;
  RemoteInput input_;
  AnnotationDesk annotationDesk_;
  SoundRelay sound_;
  PictureStreamer streamer_;
  ViewerAdmission admission_;
};

}  // namespace tvx
