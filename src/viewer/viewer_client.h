// The watching side of a session without its window: dials the host's picture and pointer
// channels, keeps the framebuffer up to date, plays the host's sound and sends the viewer's input.
// It reports to its window only through the event handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_cpu.h"
#include "net/connection.h"
#include "net/name_resolver.h"
#include "net/picture_messages.h"
#include "net/pointer_messages.h"
#include "net/transfer_messages.h"
#include "transfer/chat_line.h"
#include "transfer/file_channel.h"
#include "transfer/transfer_status.h"
#include "viewer/client_event.h"
#include "viewer/decode_pool.h"
#include "viewer/framebuffer.h"
#include "viewer/outgoing_queue.h"
#include "viewer/picture_decoder.h"
#include "viewer/picture_form_receiver.h"
#include "viewer/sound_player.h"
#include "viewer/viewer_channel.h"

namespace tvx {

// One monitor the host offers.
struct RemoteMonitor {
  std::uint32_t index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  std::wstring name;
};

// Where the host's own cursor is, in fractions of the shared screen.
struct RemoteCursor {
  float x = 0;
  float y = 0;
  std::uint32_t onMonitor = 0;  // 1 when the cursor lies on the shared monitor
};

// Someone else is using the host's mouse until `untilMs` (the engine's millisecond tick).
struct BusyNotice {
  std::uint64_t untilMs = 0;
  std::uint8_t who = 0;  // 1 another viewer, else the person at the host
  std::wstring name;
};

struct ViewerStats {
  std::uint32_t latencyMs = 0;
  std::uint32_t kbitPerSecond = 0;
  std::uint32_t framesPerSecond = 0;
  std::int64_t threadCpuMicros = 0;  // processor time of the engine's threads so far
  std::uint64_t pictureBytes = 0;    // picture-channel bytes received so far, frame headers included
  bool extendedPicture = false;      // the host sent extended picture messages in the last session
};

class ViewerClient {
 public:
  using EventHandler = std::function<void(ClientEvent, const std::wstring&)>;

  // What the engine builds on; tests put fakes here.
  struct Options {
    JpegDecoderFactory decoders;        // default: the platform's JPEG decoder
    SoundOutputFactory soundOutputs;    // default: the platform's sound output
    unsigned logicalProcessors = 0;     // 0: ask the system
    std::shared_ptr<NameResolver> resolver;  // default: the system's resolver
    std::uint32_t dialTimeoutMs = 6000;
    std::uint32_t answerTimeoutMs = 6000;
    // Go on without encryption with a host that offers none (SetAllowPlaintext changes it later).
    bool allowPlaintext = false;
    // Greet as a viewer without encryption: the code travels in the HELLO. For tests and tools
    // that check the clear-text protocol.
    bool clearTextGreeting = false;
    // Ask the host for the extended picture messages (copies, lossless forms, shared JPEG tables).
    bool pictureForms = true;
    // Ask the host for chat and files; a host grants them only in an encrypted session.
    bool extras = true;
  };

  // What protects the session, for the status line.
  enum class Security : std::uint8_t {
    kUnknown,      // no session has been set up yet
    kEncrypted,    // encrypted, and the host proved it knows the code
    kUnverified,   // encrypted, but the host required no code, so nobody was verified
    kNotEncrypted  // the host offered no encryption and clear text was allowed
  };

  // Time-outs of the handshake.
  static constexpr std::uint32_t kDialTimeoutMs = 6000;
  static constexpr std::uint32_t kAnswerTimeoutMs = 6000;
  // How long a failed send on the pointer channel waits for the picture channel's own end, which
  // may carry the host's goodbye.
  static constexpr std::uint64_t kGoodbyeGraceMs = 500;

  ViewerClient();
  explicit ViewerClient(Options options);
  ~ViewerClient();
  ViewerClient(const ViewerClient&) = delete;
  ViewerClient& operator=(const ViewerClient&) = delete;

  // The window calls Connect, Stop and the Send functions on its one thread, so none of them waits
  // for the network: whatever the host, the relay or the name servers do, Stop returns within about
  // 100 ms and every other call within a few milliseconds.

  // Starts connecting on the connect thread and returns at once (after stopping a session that is
  // still up, as Stop does); ignored while a connect is in progress. `code` and `relayId` are UTF-8;
  // `relayId` is empty for a direct connection.
  void Connect(const std::wstring& host, std::uint16_t port, const std::string& code, const std::wstring& name,
               const std::string& relayId);
  // Ends the session and joins every engine thread. Safe when nothing runs. Returns within about
  // 100 ms in every state: while a name is looked up (the lookup is abandoned), while dialing,
  // while a silent host keeps the greeting unanswered, and while a host that stopped reading holds
  // the pointer channel full (the goodbye is then given up).
  void Stop();

  // Installed before anything else is called. It runs under the event lock and must not call back
  // into the engine.
  void SetEventHandler(EventHandler handler);

  std::wstring StatusText();
  // The session's (or the last session's) protection, and its text: "encrypted", "encrypted, not
  // verified" or "not encrypted"; empty while nothing is known.
  Security SessionSecurity() const { return static_cast<Security>(security_.load()); }
  std::wstring SecurityText() const;
  static const wchar_t* SecurityText(Security security);
  // Whether the next Connect may fall back to clear text (the remote window's setting).
  void SetAllowPlaintext(bool allow) { allowPlaintext_.store(allow); }
  ScreenDescription ScreenInfo();
  std::vector<RemoteMonitor> Monitors();
  RemoteCursor Cursor();
  BusyNotice Busy();
  ViewerStats Stats() const;
  std::uint8_t Permissions() const { return permissions_.load(); }
  bool IsConnected() const { return connected_.load() != 0; }
  bool IsConnecting() const { return connecting_.load() != 0; }
  bool SoundOn() const { return sound_.load() != 0; }
  std::uint64_t Nonce() const { return nonce_.load(); }
  // The window paints from it under its lock.
  Framebuffer& framebuffer() { return framebuffer_; }
  // The engine's millisecond tick (the busy notice and the heartbeat use it).
  static std::uint64_t NowMs();

  // The Send functions only queue (the sender thread writes), so they return at once.
  // Queues a message for the pointer channel; nothing unless connected. A full queue drops its
  // oldest message.
  void Send(std::uint16_t type, std::vector<std::uint8_t> payload);
  // The viewer's own pointer on the host (latest only); positions clamped to 0..1.
  void SendPointer(float x, float y, std::uint8_t inside, std::uint32_t colour);
  // A key while driving; only when connected and control is allowed.
  void SendKey(std::uint16_t virtualKey, std::uint16_t scanCode, std::uint8_t down, std::uint8_t extended,
               std::uint16_t character);
  // Mouse input while driving; only when connected and control is allowed. Moves (kind 0) are
  // latest only, every other kind is queued in order.
  void SendControlMouse(float x, float y, std::uint8_t kind, std::uint8_t button, std::int16_t wheel);
  // Clipboard text for the host: only when connected, clipboard sharing is allowed and the text is
  // not empty and at most 4 MiB as UTF-8. True when it was queued.
  bool SendClipboardText(const std::wstring& text);
  // The drawing being made (latest only), and the next drawing id of this session.
  void SendLiveDrawing(std::vector<std::uint8_t> record);
  std::uint32_t NextDrawingId() { return drawingId_.fetch_add(1); }
  // Whether this viewer wants the host's sound; tells the host, and stops playback when off without
  // waiting for the playback thread.
  void SetSound(bool on);

  // Chat and files, once the host of an encrypted session offered them. Like the Send functions,
  // none of these waits for the network: the files channel is dialed on a thread of its own.
  //
  // The host's extras message came in this session (PermissionsChanged tells when): the window
  // shows chat and file controls only then.
  bool ExtrasOn() const { return extrasOn_.load(); }
  // The host's name as it gave it for the chat (the person there, or the computer's name).
  std::wstring HostDisplayName() const;
  // Queues a chat message; false (nothing sent) when the extras are off or the text is not 1 to
  // 4,096 UTF-16 units. It shows in ChatLines when the host's line comes back.
  bool SendChat(const std::wstring& text);
  // This session's lines in the host's order.
  std::vector<ChatLine> ChatLines() const;
  // Offers files to the host, opening the files channel when there is none yet. The offer number,
  // or 0 with `error` set (a program text).
  std::uint32_t OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error);
  void AnswerOffer(std::uint32_t offer, bool accept);
  void CancelTransfer(TransferDirection direction, std::uint32_t offer);
  // Every transfer of this session, finished ones included.
  std::vector<TransferStatus> Transfers() const;
  // How the host's offers are answered and where accepted files land (empty: the Downloads
  // folder's Tavrix folder); both apply to later offers, in this session and the next.
  void SetFileAnswer(FileChannelOptions::Answer answer);
  void SetDownloadFolder(const std::filesystem::path& folder);

 private:
  struct ConnectArgs {
    std::wstring host;
    std::uint16_t port = 0;
    std::string code;
    std::wstring name;
    std::string relayId;
  };

  void ConnectThread(ConnectArgs args);
  // Dials a channel and sends its HELLO, asking for encryption when `secure`. False when either
  // fails: `reached` tells which, and `error` holds the dial's reason.
  bool Greet(ViewerChannel& channel, const ConnectArgs& args, std::uint8_t channelNumber, bool secure,
             std::wstring& error, bool& reached);
  // The HELLO both channels send, without the channel number.
  Hello MakeHello(const ConnectArgs& args, bool secure) const;
  void PictureThread();
  void SenderThread();
  void ReceiverThread();
  // Returns false when the session must end; `reason` then says why.
  bool HandlePictureMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload, PictureDecoder& decoder,
                            bool& countedFrame, std::wstring& reason);
  void HandleEcho(const std::vector<std::uint8_t>& payload);
  void HandleCursor(const std::vector<std::uint8_t>& payload);
  bool AcceptDescription(const ScreenDescription& description);
  // The host's extension messages on the pointer channel.
  void HandleSessionExtras(const std::vector<std::uint8_t>& payload);
  void HandleChatLine(const std::vector<std::uint8_t>& payload);
  // This session's files channel, made when `make` and there is none yet (never after Stop).
  std::shared_ptr<FileChannel> Files(bool make);
  // Starts dialing the files channel, once per session.
  void OpenFilesChannel();
  void FilesDialThread(std::shared_ptr<Connection> connection, ConnectArgs args);
  // Ends the files channel and its dial (Stop's part); partial files are removed.
  void StopFiles();

  void FailConnect(ClientEvent event, const std::wstring& text);
  // The first session thread that stops reports the end; later calls do nothing.
  void EndSession(const std::wstring& reason);
  void Emit(ClientEvent event, const std::wstring& text);
  void SetStatus(const std::wstring& text);
  void ShutdownChannels();
  void JoinThread(std::thread& thread);

  Options options_;
  ViewerChannel picture_;
  ViewerChannel pointer_;
  std::thread connectThread_;
  std::thread pictureThread_;
  std::thread senderThread_;
  std::thread receiverThread_;
  std::thread filesDialThread_;  // under extrasMutex_ until Stop takes it

  std::atomic<std::uint8_t> connecting_{0};
  std::atomic<std::uint8_t> connected_{0};
  std::atomic<std::uint8_t> stopping_{0};
  std::atomic<std::uint8_t> peerSaidBye_{0};
  std::atomic<std::uint8_t> permissions_{0};
  std::atomic<std::uint8_t> sound_{0};
  std::atomic<std::uint64_t> nonce_{0};
  std::atomic<std::uint32_t> drawingId_{0};
  std::atomic<std::uint8_t> security_{0};
  std::atomic<bool> allowPlaintext_{false};
  std::atomic<bool> extrasOn_{false};

  std::mutex screenMutex_;
  ScreenDescription screen_;
  std::vector<RemoteMonitor> monitors_;
  RemoteCursor cursor_;
  std::wstring busyName_;

  std::mutex statusMutex_;
  std::wstring status_;

  std::mutex eventMutex_;
  EventHandler handler_;

  std::atomic<std::uint32_t> latencyMs_{0};
  std::atomic<std::uint32_t> kbitPerSecond_{0};
  std::atomic<std::uint32_t> framesPerSecond_{0};
  std::atomic<std::uint64_t> pictureBytes_{0};
  std::atomic<bool> extendedPicture_{false};
  ThreadCpuAccount threadCpu_;  // charged by every session thread and decode worker
  std::atomic<std::uint64_t> busyUntilMs_{0};
  std::atomic<std::uint8_t> busyWho_{0};

  // The session's chat and files; never held while the files channel or the handler is called.
  mutable std::mutex extrasMutex_;
  ConnectArgs args_;                       // the session's, for dialing the files channel
  std::wstring hostName_;
  FilesTicket filesTicket_{};  // from the host's 0xB0; the files channel presents it
  std::vector<ChatLine> chat_;
  std::deque<std::wstring> said_;          // sent, not yet come back (tells this viewer's lines)
  std::uint32_t ownId_ = 0;                // this viewer's id on the host, once a line told it
  std::shared_ptr<FileChannel> files_;
  std::shared_ptr<Connection> filesDial_;  // the files connection while it is dialed and greeted
  bool filesDialStarted_ = false;
  bool filesEnded_ = false;                // Stop ended this session's files for good
  FileChannelOptions::Answer fileAnswer_ = FileChannelOptions::Answer::kAsk;
  std::filesystem::path downloadFolder_;

  Framebuffer framebuffer_;
  std::unique_ptr<PictureFormReceiver> forms_;  // the picture thread's
  OutgoingQueue outgoing_;
  SoundPlayer player_;
};

}  // namespace tvx
