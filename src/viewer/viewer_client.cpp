/*
 * Runs one viewer session over two channels. Connect resets the session state and starts
 * ConnectThread, which greets the picture channel, negotiates encryption or falls back to clear
 * text when that is allowed, reads the screen description, then opens the pointer channel the same
 * way before starting the picture, sender and receiver threads. The picture thread draws tile
 * frames and extended picture messages into framebuffer_; the receiver handles cursor, busy, sound
 * and extras messages; the sender drains outgoing_ and adds a heartbeat each second. Whichever
 * thread ends first calls EndSession, and Stop says goodbye, shuts the channels and joins every
 * thread.
 */
#include "viewer/viewer_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "net/dial.h"
#include "net/message_types.h"
#include "net/picture_form_messages.h"
#include "net/secure_channel.h"
#include "net/transfer_messages.h"
#include "foundation/com_apartment.h"
#include "viewer/picture_stats.h"
#include "viewer/session_nonce.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

constexpr wchar_t kByHostText[] = L"The other side ended the session.";
constexpr wchar_t kDisconnectedText[] = L"Disconnected.";
constexpr wchar_t kNoAnswerText[] = L"The host did not answer. Is it sharing yet?";
constexpr wchar_t kNotUnderstoodText[] = L"The host sent something Tavrix did not understand.";
constexpr wchar_t kNoEncryptionText[] =
    L"The host does not offer an encrypted session, and connecting without encryption is not allowed.";
constexpr wchar_t kHostUnprovenText[] =
    L"The host could not prove that it knows the code, so Tavrix closed the connection. It may not be the "
    L"computer you meant to reach.";
// The goodbye normally leaves at once; a host that stopped reading (its window full) or a sender
// thread in the middle of a large message gets this long before the stop cuts the channel.
constexpr std::uint32_t kGoodbyeWaitMs = 50;

// Pointer positions are fractions of the screen: -0.2 becomes 0, 1.5 becomes 1, 0.3 stays.
float Clamp01(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // also a value that is not a number
  return v > 1.0f ? 1.0f : v;
}

std::wstring NameText(const std::string& utf8) {
  // Cuts at the first NUL: "Desk\0\0" gives "Desk"; without one, find returns npos and the min
  // keeps the whole string.
  return Utf8ToWide(std::string_view(utf8.data(), std::min(utf8.size(), utf8.find('\0'))));
}

}  // namespace

ViewerClient::ViewerClient() : ViewerClient(Options{}) {}

ViewerClient::ViewerClient(Options options)
    : options_(std::move(options)),
      allowPlaintext_(options_.allowPlaintext),
      player_(options_.soundOutputs ? options_.soundOutputs : SoundOutputFactory(CreateDefaultSoundOutput)) {
  // Without a decoder factory from the options, JPEG decoding uses CreateJpegDecoder.
  if (!options_.decoders) options_.decoders = CreateJpegDecoder;
}

ViewerClient::~ViewerClient() { Stop(); }

std::uint64_t ViewerClient::NowMs() { return static_cast<std::uint64_t>(NowMicros() / 1000); }

void ViewerClient::SetEventHandler(EventHandler handler) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  handler_ = std::move(handler);
}

// The handler runs with eventMutex_ held, so replacing it never overlaps a call; a handler that
// calls SetEventHandler would block on this non-recursive mutex.
void ViewerClient::Emit(ClientEvent event, const std::wstring& text) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  if (handler_) handler_(event, text);
}

void ViewerClient::SetStatus(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(statusMutex_);
  status_ = text;
}

std::wstring ViewerClient::StatusText() {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

// kUnknown, and any value outside the enum, gives an empty string.
const wchar_t* ViewerClient::SecurityText(Security security) {
  switch (security) {
    case Security::kEncrypted: return L"encrypted";
    case Security::kUnverified: return L"encrypted, not verified";
    case Security::kNotEncrypted: return L"not encrypted";
    case Security::kUnknown: break;
  }
  return L"";
}

std::wstring ViewerClient::SecurityText() const { return SecurityText(SessionSecurity()); }

ScreenDescription ViewerClient::ScreenInfo() {
  std::lock_guard<std::mutex> lock(screenMutex_);
  return screen_;
}

std::vector<RemoteMonitor> ViewerClient::Monitors() {
  std::lock_guard<std::mutex> lock(screenMutex_);
  return monitors_;
}

RemoteCursor ViewerClient::Cursor() {
  std::lock_guard<std::mutex> lock(screenMutex_);
  return cursor_;
}

BusyNotice ViewerClient::Busy() {
  BusyNotice notice;
  // The time and holder are atomics read on their own; only the name needs screenMutex_, where the
  // receiver thread writes it.
  notice.untilMs = busyUntilMs_.load();
  notice.who = busyWho_.load();
  std::lock_guard<std::mutex> lock(screenMutex_);
  notice.name = busyName_;
  return notice;
}

ViewerStats ViewerClient::Stats() const {
  return ViewerStats{latencyMs_.load(), kbitPerSecond_.load(), framesPerSecond_.load(), threadCpu_.TotalMicros(),
                     pictureBytes_.load(), extendedPicture_.load()};
}

// ---------------------------------------------------------------------------------------------
// Connecting

void ViewerClient::Connect(const std::wstring& host, std::uint16_t port, const std::string& code,
                           const std::wstring& name, const std::string& relayId) {
  // A Connect while another connect is under way returns at once; once connected, connecting_ is 0
  // again, so a new Connect goes on and Stop ends the old session.
  if (connecting_.exchange(1) != 0) return;
  Stop();
  // Cleared here, on the caller's thread, never by the dial: a Stop that comes at any moment after
  // this is never lost.
  picture_.connection().SetClosing(false);
  pointer_.connection().SetClosing(false);
  // Stop clears connecting_, so it is set again here; stopping_ is cleared only after Stop so the
  // new threads' loops run.
  connecting_ = 1;
  stopping_ = 0;
  peerSaidBye_ = 0;
  busyUntilMs_ = 0;
  drawingId_ = 0;
  // A fresh nonce per session, carried in each HELLO.
  nonce_ = DrawSessionNonce();
  extrasOn_ = false;
  {
    // Each session starts with no chat and no transfers; the file settings stay.
    std::lock_guard<std::mutex> lock(extrasMutex_);
    args_ = ConnectArgs{host, port, code, name, relayId};
    hostName_.clear();
    chat_.clear();
    said_.clear();
    ownId_ = 0;
    files_.reset();
    filesDial_.reset();
    filesDialStarted_ = false;
    filesEnded_ = false;
  }
  try {
    // The thread gets its own copy of the arguments; args_ keeps another under extrasMutex_ for
    // the rest of the session.
    connectThread_ = std::thread(&ViewerClient::ConnectThread, this, ConnectArgs{host, port, code, name, relayId});
  } catch (const std::system_error&) {
    // FailConnect clears connecting_, so a later Connect is not refused.
    FailConnect(ClientEvent::Failed, L"The viewer could not start a thread.");
  }
}

void ViewerClient::FailConnect(ClientEvent event, const std::wstring& text) {
  // Flags are cleared before Emit, so a handler that reacts sees the client neither connected nor
  // connecting.
  picture_.connection().Close();
  pointer_.connection().Close();
  SetStatus(text);
  connected_ = 0;
  connecting_ = 0;
  Emit(event, text);
}

Hello ViewerClient::MakeHello(const ConnectArgs& args, bool secure) const {
  Hello hello;
  hello.channel = kPictureChannel;
  hello.nonce = nonce_;
  // With encryption the code never travels: the key exchange proves it.
  if (!secure) hello.code = args.code;
  hello.name = WideToUtf8(args.name);
  hello.relayId = args.relayId;
  return hello;
}

bool ViewerClient::Greet(ViewerChannel& channel, const ConnectArgs& args, std::uint8_t channelNumber, bool secure,
                         std::wstring& error, bool& reached) {
  error.clear();
  // A resolver from the options replaces the system one.
  NameResolver& resolver = options_.resolver ? *options_.resolver : SystemNameResolver();
  reached = Dial(channel.connection(), args.host, args.port, options_.dialTimeoutMs, error, resolver);
  if (!reached) return false;
  Hello hello = MakeHello(args, secure);
  // MakeHello always names the picture channel; this greeting may be for the pointer channel.
  hello.channel = channelNumber;
  // The frame flags say what this viewer understands beyond the classic protocol.
  std::uint16_t flags = secure ? msg::kHelloSecure : 0;
  if (options_.pictureForms) flags |= kHelloFlagPictureForms;
  if (options_.extras) flags |= kHelloFlagExtras;
  // The capability flags ride in the frame header, not in the HELLO payload.
  return channel.Send(msg::kHello, Encode(hello), flags);
}

void ViewerClient::ConnectThread(ConnectArgs args) {
  ThreadCpuCharge cpu(&threadCpu_);
  ComApartment com;

  const std::wstring connectingText = FormatText(L"Connecting to %s : %u ...", args.host, args.port);
  SetStatus(connectingText);
  Emit(ClientEvent::Connecting, connectingText);

  security_ = static_cast<std::uint8_t>(Security::kUnknown);
  bool secure = !options_.clearTextGreeting;
  // Read once, so a change during this connect does not switch the fallback decision halfway.
  const bool allowPlaintext = allowPlaintext_.load();
  std::wstring error;
  bool reached = false;
  // reached tells a host that was never reached from one that closed during the handshake.
  if (!Greet(picture_, args, kPictureChannel, secure, error, reached)) {
    FailConnect(ClientEvent::Failed, reached ? L"The host closed the connection during the handshake."
                                             : L"Could not reach the host. " + error);
    return;
  }
  // Bounds the wait for the host's answer to the HELLO; the limit is removed once the screen
  // description is in.
  picture_.connection().SetReceiveTimeout(options_.answerTimeoutMs);
  FrameHeader header;
  Bytes answer;
  bool answered = false;  // the host's answer to the HELLO is in header and answer already
  if (secure) {
    ViewerExchange exchange =
        RunViewerExchange(picture_.connection(), SecureContextOf(MakeHello(args, true)), args.code);
    // A host without encryption judges the empty code of a secure HELLO: when it wants a code it
    // refuses it before any key share, which a host with encryption never does.
    const bool notOffered =
        exchange.outcome == ViewerExchange::Outcome::kNotOffered ||
        (exchange.outcome == ViewerExchange::Outcome::kRefused && !exchange.offered &&
         exchange.refusal == kRefusedWrongCode);
    if (notOffered) {
      if (!allowPlaintext) {
        Log(kLogWarning, L"Not connecting to %s: it offers no encryption", args.host);
        FailConnect(ClientEvent::Failed, kNoEncryptionText);
        return;
      }
      Log(kLogWarning, L"%s offers no encryption; going on in clear text as allowed", args.host);
      secure = false;
      // A host without encryption has already answered the clear HELLO; its answer is kept instead
      // of read again.
      if (exchange.outcome == ViewerExchange::Outcome::kNotOffered) {
        header = exchange.header;
        answer = std::move(exchange.payload);
        answered = true;
      } else if (!Greet(picture_, args, kPictureChannel, false, error, reached)) {
        // The refusal closed the channel: greet again, with the code this time.
        FailConnect(ClientEvent::Failed, reached ? L"The host closed the connection during the handshake."
                                                 : L"Could not reach the host. " + error);
        return;
      } else {
        picture_.connection().SetReceiveTimeout(options_.answerTimeoutMs);
      }
    } else {
      switch (exchange.outcome) {
        case ViewerExchange::Outcome::kEstablished:
          break;
        case ViewerExchange::Outcome::kRefused:
          // A refusal is rewritten as a refusal frame so that the common refusal path below
          // handles it.
          header.type = msg::kRefusal;
          answer = Encode(Refusal{exchange.refusal});
          answered = true;
          break;
        case ViewerExchange::Outcome::kHostUnproven:
          Log(kLogWarning, L"%s failed to prove the code", args.host);
          FailConnect(ClientEvent::Failed, kHostUnprovenText);
          return;
        case ViewerExchange::Outcome::kBroken:
          FailConnect(ClientEvent::Failed, kNotUnderstoodText);
          return;
        default:
          FailConnect(ClientEvent::Failed, kNoAnswerText);
          return;
      }
    }
    if (exchange.outcome == ViewerExchange::Outcome::kEstablished) {
      // Established sessions are marked encrypted or unverified by whether the exchange verified
      // the host.
      security_ = static_cast<std::uint8_t>(exchange.verified ? Security::kEncrypted : Security::kUnverified);
    }
  }
  // Covers both a clear-text greeting chosen by the options and a fallback after no encryption was
  // offered.
  if (!secure) security_ = static_cast<std::uint8_t>(Security::kNotEncrypted);
  if (!answered && !picture_.Receive(header, answer)) {
    FailConnect(ClientEvent::Failed, kNoAnswerText);
    return;
  }
  // A refusal ends the attempt as Refused rather than Failed, with the reason's own text.
  if (header.type == msg::kRefusal) {
    Refusal refusal;
    Decode(answer, refusal);
    picture_.connection().Close();
    const std::wstring text = RefusalText(refusal.reason);
    SetStatus(text);
    connected_ = 0;
    connecting_ = 0;
    Emit(ClientEvent::Refused, text);
    return;
  }
  ScreenDescription description;
  // Anything but a decodable screen description is taken as not understood.
  if (header.type != msg::kScreenDescription || !Decode(answer, description)) {
    FailConnect(ClientEvent::Failed, kNotUnderstoodText);
    return;
  }
  picture_.connection().SetReceiveTimeout(0);
  if (!description.IsValid()) {
    FailConnect(ClientEvent::Failed, L"The host described a screen size Tavrix will not accept.");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(screenMutex_);
    screen_ = description;
    monitors_.clear();
    cursor_ = {};
  }
  permissions_ = description.permissions;
  // The framebuffer is sized before the picture thread starts drawing into it.
  framebuffer_.Resize(description.width, description.height);

  error.clear();
  // The pointer channel goes as the picture channel went: encrypted, or in clear text with the code.
  bool pointerOpen = Greet(pointer_, args, kPointerChannel, secure, error, reached);
  if (pointerOpen && secure) {
    pointer_.connection().SetReceiveTimeout(options_.answerTimeoutMs);
    Hello pointerHello = MakeHello(args, true);
    pointerHello.channel = kPointerChannel;
    const ViewerExchange exchange = RunViewerExchange(pointer_.connection(), SecureContextOf(pointerHello), args.code);
    pointer_.connection().SetReceiveTimeout(0);
    // Only refusal and an unproven host add a reason; other outcomes leave error empty and the
    // message ends after "could not be opened."
    if (exchange.outcome != ViewerExchange::Outcome::kEstablished) {
      if (exchange.outcome == ViewerExchange::Outcome::kRefused) {
        error = RefusalText(exchange.refusal);
      } else if (exchange.outcome == ViewerExchange::Outcome::kHostUnproven) {
        error = kHostUnprovenText;
      }
      pointerOpen = false;
    }
  }
  if (!pointerOpen) {
    FailConnect(ClientEvent::Failed, L"The pointer channel could not be opened. " + error);
    return;
  }

  // connected_ is set before the threads start because each thread loop runs only while it is set.
  connected_ = 1;
  connecting_ = 0;
  SetStatus(L"Connected.");
  Emit(ClientEvent::Connected, L"Connected.");
  Emit(ClientEvent::ScreenChanged, L"");
  // If a later thread fails to start, EndSession clears connected_, so those already running leave
  // their loops.
  try {
    pictureThread_ = std::thread(&ViewerClient::PictureThread, this);
    senderThread_ = std::thread(&ViewerClient::SenderThread, this);
    receiverThread_ = std::thread(&ViewerClient::ReceiverThread, this);
  } catch (const std::system_error&) {
    // The threads that did start see the end and wind down; Stop joins them.
    EndSession(L"The viewer could not start a thread.");
  }
}

// ---------------------------------------------------------------------------------------------
// Ending

void ViewerClient::ShutdownChannels() {
  picture_.connection().Shutdown();
  pointer_.connection().Shutdown();
}

void ViewerClient::EndSession(const std::wstring& reason) {
  // Only the first caller reports: when the picture and sender threads both end, one Ended event
  // is emitted.
  if (connected_.exchange(0) == 0) return;
  // peerSaidBye_ is set by a host goodbye on the picture channel; the given reason is then
  // replaced.
  const bool byHost = peerSaidBye_.load() != 0;
  const std::wstring text = byHost ? std::wstring(kByHostText) : reason;
  SetStatus(text);
  // During a local stop the session threads see the stopping flag and end at once; the channels
  // stay up until Stop has sent its goodbye and shuts them down itself.
  if (!stopping_) ShutdownChannels();
  // Wakes the sender blocked in Take so it sees connected_ cleared.
  outgoing_.WakeAll();
  Emit(byHost ? ClientEvent::EndedByHost : ClientEvent::Ended, text);
}

void ViewerClient::JoinThread(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // never from the engine's own threads in practice; never leave it joinable
    return;
  }
  thread.join();
}

void ViewerClient::Stop() {
  stopping_ = 1;
  // The goodbye goes straight onto the pointer channel, but only if it can leave at once.
  if (connected_) pointer_.SendWithin(msg::kViewerGoodbye, {}, kGoodbyeWaitMs);
  // Wakes every blocked session thread and cancels a dial (also a name lookup) of the connect
  // thread, now or whenever it starts one: the flags stay set until the next Connect.
  ShutdownChannels();
  outgoing_.WakeAll();
  // Channels shut first so blocked receives return and the joins below finish; the connect thread
  // is joined first because it may still start the others.
  JoinThread(connectThread_);
  JoinThread(pictureThread_);
  JoinThread(senderThread_);
  JoinThread(receiverThread_);
  StopFiles();
  // The receiver is already joined here, so the player's join never runs on the playback thread.
  player_.Stop();
  picture_.connection().Close();
  pointer_.connection().Close();
  // Queued messages are dropped so none leaks into the next session.
  outgoing_.Clear();
  connected_ = 0;
  connecting_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Picture channel

bool ViewerClient::AcceptDescription(const ScreenDescription& description) {
  // An invalid size returns false and the picture thread ends the session.
  if (!description.IsValid()) return false;
  bool sizeChanged = false;
  {
    std::lock_guard<std::mutex> lock(screenMutex_);
    // Only a size change is logged; any accepted description still resizes and emits
    // ScreenChanged.
    sizeChanged = screen_.width != description.width || screen_.height != description.height;
    screen_ = description;
  }
  permissions_ = description.permissions;
  framebuffer_.Resize(description.width, description.height);
  if (sizeChanged) Log(kLogInfo, L"Shared screen is now %dx%d", description.width, description.height);
  Emit(ClientEvent::ScreenChanged, L"");
  return true;
}

void ViewerClient::HandleEcho(const std::vector<std::uint8_t>& payload) {
  HeartbeatEcho echo;
  if (!Decode(payload, echo)) return;
  const std::uint64_t now = NowMs();
  // echo.tick is the NowMs the heartbeat carried: sent at 1000, back at 1042 gives 42 ms; a tick
  // from the future gives 0, and the value is capped at 32 bits.
  const std::uint64_t latency = now > echo.tick ? now - echo.tick : 0;
  latencyMs_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, 0xFFFFFFFFu));
}

void ViewerClient::HandleCursor(const std::vector<std::uint8_t>& payload) {
  HostCursor cursor;
  if (!Decode(payload, cursor)) return;
  std::lock_guard<std::mutex> lock(screenMutex_);
  cursor_ = RemoteCursor{cursor.x, cursor.y, cursor.onSharedMonitor ? 1u : 0u};
}

bool ViewerClient::HandlePictureMessage(std::uint16_t type, const std::vector<std::uint8_t>& payload,
                                        PictureDecoder& decoder, bool& countedFrame, std::wstring& reason) {
  switch (type) {
    case msg::kClipboardText: {
      ClipboardText clipboard;
      if (Decode(payload, clipboard)) Emit(ClientEvent::Clipboard, Utf8ToWide(clipboard.utf8));
      return true;
    }
    case msg::kScreenDescription:
    case msg::kScreenDescriptionAlternate: {
      ScreenDescription description;
      // An undecodable description is ignored; only a decoded but invalid one ends the session.
      if (!Decode(payload, description)) return true;
      if (!AcceptDescription(description)) {
        reason = L"The host sent a screen size Tavrix will not accept.";
        return false;
      }
      return true;
    }
    case msg::kRefusal: {
      Refusal refusal;
      Decode(payload, refusal);
      // A refusal mid-session ends it with the refusal's text.
      reason = RefusalText(refusal.reason);
      return false;
    }
    case kJpegTables:
    case kPictureCopies:
    case kPictureRects: {
      // Only a viewer that asked for them may be sent these; anyone else ignores them.
      if (!options_.pictureForms || !forms_) return true;
      // Marked as soon as any extended message arrives, even one that then proves broken.
      extendedPicture_.store(true);
      switch (forms_->Handle(type, payload, framebuffer_, reason)) {
        case PictureFormReceiver::Result::Broken:
          Log(kLogWarning, L"Picture: %s", reason);
          return false;
        case PictureFormReceiver::Result::Shown:
          countedFrame = true;
          Emit(ClientEvent::Frame, L"");
          return true;
        default:
          return true;
      }
    }
    case msg::kTileFrame: {
      const ScreenDescription screen = ScreenInfo();
      // Tile frames are ignored until a description gives a nonzero tile size.
      if (screen.tileWidth == 0 || screen.tileHeight == 0) return true;
      decoder.ApplyTileFrame(payload, screen, framebuffer_);
      countedFrame = true;
      Emit(ClientEvent::Frame, L"");
      return true;
    }
    case msg::kHeartbeatEcho:
      HandleEcho(payload);
      return true;
    case msg::kHostCursor:
      HandleCursor(payload);
      return true;
    case msg::kMonitorList: {
      MonitorList list;
      if (!Decode(payload, list)) return true;
      std::vector<RemoteMonitor> monitors;
      monitors.reserve(list.monitors.size());
      for (const MonitorEntry& m : list.monitors) {
        monitors.push_back(RemoteMonitor{m.index, m.width, m.height, m.primary, NameText(m.deviceName)});
      }
      {
        std::lock_guard<std::mutex> lock(screenMutex_);
        monitors_ = std::move(monitors);
      }
      Emit(ClientEvent::ScreenChanged, L"");
      return true;
    }
    case msg::kPermissions: {
      tvx::Permissions permissions;
      if (!Decode(payload, permissions)) return true;
      permissions_ = permissions.bits;
      Emit(ClientEvent::PermissionsChanged, L"");
      return true;
    }
    case msg::kHostGoodbye:
      // Only flags the goodbye; the session ends when the channel closes, and EndSession then uses
      // kByHostText.
      peerSaidBye_ = 1;
      return true;
    default:
      return true;  // not for this channel
  }
}

void ViewerClient::PictureThread() {
  ThreadCpuCharge cpu(&threadCpu_);
  ComApartment com;
  PictureDecoder decoder;
  const unsigned processors =
      options_.logicalProcessors != 0 ? options_.logicalProcessors : std::thread::hardware_concurrency();
  std::wstring detail;
  if (!decoder.Start(processors, options_.decoders, &threadCpu_, detail)) {
    EndSession(L"Image decoder unavailable: " + detail);
    return;
  }
  // Each session starts with no JPEG tables.
  forms_ = std::make_unique<PictureFormReceiver>();
  extendedPicture_.store(false);
  PictureStats stats(NowMs());
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  std::wstring reason;
  bool failed = false;
  while (!stopping_ && connected_) {
    if (!picture_.Receive(header, payload)) break;
    bool countedFrame = false;
    failed = !HandlePictureMessage(header.type, payload, decoder, countedFrame, reason);
    // Every message counts toward the byte rate, header included, whether or not it drew anything.
    stats.AddBytes(kFrameHeaderSize + payload.size());
    pictureBytes_.fetch_add(kFrameHeaderSize + payload.size());
    if (countedFrame) stats.CountFrame();
    PictureStats::Figures figures;
    // Publish returns true when new rate figures are ready; only then are the shared figures
    // replaced.
    if (stats.Publish(NowMs(), figures)) {
      kbitPerSecond_ = figures.kbitPerSecond;
      framesPerSecond_ = figures.framesPerSecond;
    }
    if (failed) break;
  }
  decoder.Stop();
  // A handler's own reason is kept; otherwise a local stop and a closed channel get different
  // texts.
  if (!failed) reason = stopping_ ? kDisconnectedText : L"The host closed the connection.";
  EndSession(reason);
}

// ---------------------------------------------------------------------------------------------
// Pointer channel

void ViewerClient::ReceiverThread() {
  ThreadCpuCharge cpu(&threadCpu_);
  ComApartment com;
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  while (!stopping_ && connected_) {
    if (!pointer_.Receive(header, payload)) break;
    switch (header.type) {
      case msg::kHeartbeatEcho:
        HandleEcho(payload);
        break;
      case msg::kHostCursor:
        HandleCursor(payload);
        break;
      case msg::kPointerBusy: {
        PointerBusyNotice notice;
        if (!Decode(payload, notice)) break;
        busyUntilMs_ = NowMs() + notice.busyMs;
        busyWho_ = notice.holder;
        std::lock_guard<std::mutex> lock(screenMutex_);
        busyName_ = NameText(notice.holderName);
        break;
      }
      case msg::kSoundFormat: {
        // Formats are ignored unless sound was asked for, and payloads under eight bytes are
        // dropped before decoding.
        if (!sound_ || payload.size() < 8) break;
        SoundFormat format;
        if (Decode(payload, format)) {
          player_.OnFormat(format.sampleRate, format.channels);
        } else {
          player_.OnFormat(0, 0);  // stops playback and says why
        }
        break;
      }
      case kSessionExtras:
        HandleSessionExtras(payload);
        break;
      case kChatLine:
        HandleChatLine(payload);
        break;
      case kFilesChannelWanted:
        if (extrasOn_) OpenFilesChannel();
        break;
      case msg::kSoundData: {
        if (!sound_ || !player_.active()) break;
        SoundData data;
        // The channel count tells the decoder how many bytes each frame holds.
        if (!Decode(payload, player_.channels(), data)) break;
        player_.OnSamples(data.samples.data(), data.frames);
        break;
      }
      default:
        break;
    }
  }
  // Stopping here ends playback when the pointer channel ends, whichever thread ended the session.
  player_.Stop();
}

void ViewerClient::SenderThread() {
  ThreadCpuCharge cpu(&threadCpu_);
  ComApartment com;
  std::uint64_t lastHeartbeat = 0;
  bool ok = true;
  const auto send = [this](std::uint16_t type, const std::vector<std::uint8_t>& payload) {
    return pointer_.Send(type, payload);
  };
  // Order of the latest-value slots: control mouse moves, viewer pointer, drawing in progress;
  // they go before queued messages each round.
  constexpr std::uint16_t kSlotTypes[OutgoingQueue::kSlots] = {msg::kControlMouse, msg::kViewerPointer,
                                                               msg::kDrawingInProgress};
  while (ok && !stopping_ && connected_) {
    // The predicate lets Take return early on a stop, so the heartbeat check runs at least every
    // 50 ms.
    OutgoingQueue::Batch batch = outgoing_.Take(50ms, [this] { return stopping_ || !connected_; });
    for (std::size_t i = 0; ok && i < OutgoingQueue::kSlots; ++i) {
      if (batch.latest[i]) ok = send(kSlotTypes[i], *batch.latest[i]);
    }
    for (const OutgoingMessage& message : batch.queued) {
      if (!ok) break;
      ok = send(message.type, message.payload);
    }
    const std::uint64_t now = NowMs();
    // lastHeartbeat starts at 0, so the first round sends a heartbeat at once; later ones come
    // about 1000 ms apart.
    if (ok && now - lastHeartbeat >= 1000) {
      lastHeartbeat = now;
      ok = send(msg::kHeartbeat, Encode(Heartbeat{now, latencyMs_.load()}));
    }
  }
  EndSession(stopping_ ? kDisconnectedText : L"The connection dropped.");
}

// ---------------------------------------------------------------------------------------------
// Outgoing

void ViewerClient::Send(std::uint16_t type, std::vector<std::uint8_t> payload) {
  // Messages are dropped while not connected, never queued for a later session.
  if (!connected_) return;
  outgoing_.Push(type, std::move(payload));
}

void ViewerClient::SendPointer(float x, float y, std::uint8_t inside, std::uint32_t colour) {
  if (!connected_) return;
  ViewerPointer pointer{Clamp01(x), Clamp01(y), inside != 0, colour};
  // Only the newest pointer position is kept; one not yet sent is replaced.
  outgoing_.SetLatest(OutgoingQueue::Slot::Pointer, Encode(pointer));
}

void ViewerClient::SendKey(std::uint16_t virtualKey, std::uint16_t scanCode, std::uint8_t down,
                           std::uint8_t extended, std::uint16_t character) {
  // permissions_ can change mid-session through a permissions message, so the check runs on every
  // key.
  if (!connected_ || (permissions_ & kPermitControl) == 0) return;
  ControlKey key{virtualKey, scanCode, down != 0, extended != 0, static_cast<char16_t>(character)};
  Send(msg::kControlKey, Encode(key));
}

void ViewerClient::SendControlMouse(float x, float y, std::uint8_t kind, std::uint8_t button, std::int16_t wheel) {
  if (!connected_ || (permissions_ & kPermitControl) == 0) return;
  ControlMouse mouse{Clamp01(x), Clamp01(y), kind, button, wheel};
  // Moves overwrite each other in a slot; clicks and wheel turns are queued in order.
  if (kind == kMouseActionMove) {
    outgoing_.SetLatest(OutgoingQueue::Slot::ControlMove, Encode(mouse));
  } else {
    Send(msg::kControlMouse, Encode(mouse));
  }
}

bool ViewerClient::SendClipboardText(const std::wstring& text) {
  if (!connected_ || (permissions_ & kPermitClipboard) == 0 || text.empty()) return false;
  Bytes payload = Encode(ClipboardText{WideToUtf8(text)});
  if (payload.empty()) return false;  // above 4 MiB as UTF-8
  Send(msg::kClipboardText, std::move(payload));
  return true;
}

void ViewerClient::SendLiveDrawing(std::vector<std::uint8_t> record) {
  if (!connected_) return;
  outgoing_.SetLatest(OutgoingQueue::Slot::LiveDrawing, std::move(record));
}

void ViewerClient::SetSound(bool on) {
  // Set before the request goes out, so a format the host sends in reply is accepted by the
  // receiver.
  sound_ = on ? 1 : 0;
  Send(msg::kSoundRequest, Encode(SoundRequest{on}));
  // The window calls this: the playback thread is joined later by the receiver or by Stop.
  if (!on) player_.StopSoon();
}

}  // namespace tvx
