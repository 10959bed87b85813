// The engine's façade: it owns the parts, starts and stops them in order, carries the home
// window's settings to the part each belongs to and answers the sessions' questions that span
// several parts.
#include "host/server.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "host/shared_screens.h"
#include "net/transfer_messages.h"
#include "transfer/download_folder.h"
#include "media/annotation_store.h"
#include "media/desktop_capture.h"

namespace tvx {
namespace {

// Chat lines carry the host's wall clock, which both ends show.
std::int64_t UnixMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ServerDependencies WithDefaults(ServerDependencies deps) {
  if (!deps.makeCapture) deps.makeCapture = CreateDesktopCapture;
  if (!deps.monitors) deps.monitors = EnumerateMonitors;
  if (!deps.encoderFactory) deps.encoderFactory = CreateJpegEncoder;
  if (!deps.soundSource) deps.soundSource = CreateDefaultLoopbackSource;
  if (!deps.inputPlatform) deps.inputPlatform = CreateSystemInputPlatform();
  if (!deps.inputSink) deps.inputSink = CreateSystemInputSink();
  if (!deps.clockMs) deps.clockMs = [] { return static_cast<std::uint64_t>(NowMicros() / 1000); };
  if (deps.processorCount == 0) deps.processorCount = std::max(1u, std::thread::hardware_concurrency());
  return deps;
}

}  // namespace

Server::Server(ServerDependencies dependencies)
    : deps_(WithDefaults(std::move(dependencies))),
      annotations_(std::make_unique<AnnotationStore>(true, true)),
      input_(*deps_.inputSink, *deps_.inputPlatform, deps_.clockMs),
      annotationDesk_(*annotations_, deps_.clockMs, [this] { return settings_.DrawingLifetime(); }),
      sound_(deps_.soundSource, roster_,
             [this] { return settings_.AudioShared() && running() && !stopping_.load(); }),
      streamer_(PictureStreamer::Setup{settings_, roster_, input_, *deps_.inputPlatform, deps_.monitors,
                                       deps_.encoderFactory, deps_.processorCount, &threadCpu_,
                                       [this](ServerEvent event, const std::wstring& text) { Raise(event, text); },
                                       [this] { Upkeep(); }}),
      admission_(ViewerAdmission::Setup{settings_, roster_, deps_.timings, &threadCpu_,
                                        [this](ClientSession::Identity identity) { return MakeSession(std::move(identity)); },
                                        [this](ServerEvent event, const std::wstring& text) { Raise(event, text); },
                                        [this](ClientSession& session) { Joined(session); }}) {}

Server::~Server() {
  Stop();
  sound_.Stop();
}

void Server::SetEventHandler(ServerEventHandler handler) {
  std::lock_guard lock(eventLock_);
  eventHandler_ = std::move(handler);
}

void Server::Raise(ServerEvent event, const std::wstring& text) {
  std::lock_guard lock(eventLock_);
  if (eventHandler_) eventHandler_(event, text);
}

std::shared_ptr<ClientSession> Server::MakeSession(ClientSession::Identity identity) {
  return std::make_shared<ClientSession>(
      std::move(identity),
      ClientSession::Neighbours{*this, input_, annotationDesk_, sound_, *this, &threadCpu_, this});
}

bool Server::Start(const ShareOptions& options, std::wstring& error) {
  if (running()) return true;
  settings_.Reset(options);
  chat_.Clear();
  {
    std::lock_guard lock(extrasLock_);
    pastTransfers_.clear();
  }
  const ShareOptions copy = settings_.Get();
  input_.SetControlAllowed(copy.allowRemoteControl);
  stopping_.store(false);

  if (!admission_.Listen(copy, error)) return false;
  if (!streamer_.Open(deps_.makeCapture(), copy, error)) {
    admission_.CloseListener();
    return false;
  }

  running_.store(true);
  streamer_.StartThread();
  // With a relay configured the host also registers there, so viewers can reach it by its ID.
  admission_.Start(RelayTarget{Utf8ToWide(options.relayServer), options.relayPort, options.id, RelayComputerName(),
                               options.relaySecret});

  Raise(ServerEvent::Started, {});
  Log(kLogInfo, L"Sharing started on port %u", static_cast<unsigned>(admission_.Port()));
  return true;
}

void Server::SayGoodbyes() {
  std::vector<std::shared_ptr<ClientSession>> waiting;
  for (const auto& session : roster_.Watching()) {
    session->RequestGoodbye();
    waiting.push_back(session);
  }
  for (int step = 0; step < 20; ++step) {
    const bool allSent = std::all_of(waiting.begin(), waiting.end(), [](const auto& session) {
      return session->GoodbyeSent() || !session->IsActive();
    });
    if (allSent) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Server::Stop() {
  if (!running() && !streamer_.Running()) return;
  stopping_.store(true);
  admission_.Close();
  streamer_.RequestStop();

  // Every viewer hears the goodbye before its connections close.
  SayGoodbyes();
  admission_.Stop();
  streamer_.Stop();

  const ViewerRoster::Sessions sessions = roster_.TakeAll();
  for (const auto& session : sessions) session->Leave(false);
  for (const auto& session : sessions) session->End();
  KeepTransfersOf(sessions);

  input_.ReleaseAll();
  sound_.Stop();
  annotations_->Clear();

  running_.store(false);
  Raise(ServerEvent::Stopped, {});
  Log(kLogInfo, L"Sharing stopped");
}

void Server::Upkeep() {
  const std::int64_t overdue = static_cast<std::int64_t>(deps_.timings.secondChannelMs) * 1000;
  bool hadListener = false;
  const ViewerRoster::Sessions departed = roster_.TakeDeparted(NowMicros(), overdue);
  for (const auto& session : departed) {
    session->Leave(session->WasDropped());
    session->End();
    hadListener = hadListener || session->HasPointer();
  }
  KeepTransfersOf(departed);
  // A departed listener may have been the last one.
  if (hadListener) sound_.Update();
  admission_.JoinFinished();
}

void Server::MarkAllViewers(bool description, bool monitorList, bool permissions) {
  for (const auto& session : roster_.Watching()) session->pictureQueue().MarkDue(description, monitorList, permissions);
}

// --- The home window's settings ------------------------------------------------------------------

void Server::SetPicture(std::uint8_t quality, std::uint8_t frameRate, bool halfResolution, bool compressColour) {
  settings_.SetPicture(quality, frameRate, halfResolution, compressColour);
}

void Server::SetPermissions(bool allowControl, bool shareClipboard, bool shareAudio) {
  const ShareSettings::PermissionChange change = settings_.SetPermissions(allowControl, shareClipboard, shareAudio);
  if (!change.changed) return;
  input_.SetControlAllowed(allowControl);
  sound_.Update();
  // A key or button held when control ends would stay down with nobody able to lift it.
  if (change.controlEnded) input_.ReleaseAll();
  MarkAllViewers(false, false, true);
}

void Server::SetScreen(std::uint32_t index) { settings_.SetScreen(index); }

void Server::SetMaxViewers(std::int32_t maxViewers) { settings_.SetMaxViewers(maxViewers); }

void Server::SetDrawingLifetime(std::uint32_t lifetimeMs) { settings_.SetDrawingLifetime(lifetimeMs); }

void Server::SetSharedScreens(std::uint32_t mask) {
  std::uint32_t shown = 0;
  if (!settings_.SetAllowedMonitors(mask, shown)) return;
  const std::vector<MonitorInfo> shared = streamer_.ShareScreens(deps_.monitors(), mask);
  if (!shared.empty() && !ContainsScreen(shared, shown)) settings_.SetScreen(shared.front().index);
  MarkAllViewers(false, true, false);
}

void Server::SendClipboard(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > kClipboardMaxBytes) return;
  if (!settings_.ClipboardShared()) return;
  for (const auto& session : roster_.Watching()) session->pictureQueue().AddClipboard(utf8);
}

bool Server::UpdateAudioCapture() { return sound_.Update(); }

// --- What the sessions ask -----------------------------------------------------------------------

ScreenDescription Server::Description() const {
  ScreenDescription d = streamer_.Description();
  const ShareOptions options = settings_.Get();
  d.quality = options.quality;
  d.frameRate = options.frameRate;
  d.permissions = settings_.Permissions();
  return d;
}

void Server::RequestPicture(const PictureRequest& request) {
  const ShareOptions current = settings_.Get();
  SetPicture(request.quality != 0 ? request.quality : current.quality,
             request.frameRate != 0 ? request.frameRate : current.frameRate,
             request.maxWidth != 0 && request.maxWidth < 1200, current.compressColour);
  Raise(ServerEvent::ScreensChanged, {});
}

bool Server::ChooseScreen(std::uint32_t index) {
  if (!streamer_.IsShared(index)) return false;
  SetScreen(index);
  return true;
}

// --- What the home window reads ------------------------------------------------------------------

ServerStatistics Server::Statistics() const {
  ServerStatistics stats;
  for (const auto& session : roster_.Snapshot()) {
    if (!session->IsActive()) continue;
    if (session->IsJoined()) ++stats.viewers;
    stats.largestLatencyMs = std::max(stats.largestLatencyMs, session->LatencyMs());
  }
  stats.kbps = streamer_.Kbps();
  stats.framesPerSecond = streamer_.FramesPerSecond();
  stats.tilesPerSecond = streamer_.TilesPerSecond();
  stats.running = running();
  stats.pictureLevel = streamer_.Level();
  stats.threadCpuMicros = threadCpu_.TotalMicros();
  return stats;
}

std::vector<ViewerInfo> Server::Viewers() const {
  std::vector<ViewerInfo> viewers;
  for (const auto& session : roster_.Snapshot()) {
    if (!session->IsActive()) continue;
    const ClientSession::Identity& who = session->identity();
    viewers.push_back({who.id, who.name, who.colour, who.address, session->IsJoined(), session->ExtrasAnnounced()});
  }
  return viewers;
}

std::wstring Server::RelayStatus() const { return admission_.RelayStatus(); }

bool Server::RelayReady() const { return admission_.RelayReady(); }

ShareOptions Server::Options() const { return settings_.Get(); }

Rect Server::CaptureRect() const { return streamer_.CaptureRect(); }

std::wstring Server::CaptureProblem() const { return streamer_.CaptureProblem(); }

// --- Chat and files --------------------------------------------------------------------------------

void Server::SetHostDisplayName(const std::wstring& name) {
  std::lock_guard lock(extrasLock_);
  hostName_ = name;
}

std::wstring Server::HostDisplayName() const {
  {
    std::lock_guard lock(extrasLock_);
    if (!hostName_.empty()) return hostName_;
  }
  return Utf8ToWide(RelayComputerName());
}

void Server::Joined(ClientSession& session) {
  if (!session.Extras()) return;
  session.AnnounceExtras(
      Encode(SessionExtras{kExtrasChat | kExtrasFiles, WideToUtf8(HostDisplayName()), session.filesTicket()}));
}

void Server::BroadcastChat(std::uint32_t senderId, const std::wstring& sender, const std::wstring& text) {
  {
    std::lock_guard lock(chatSendLock_);
    const ChatLine line = chat_.Add(senderId, sender, text, UnixMicros());
    const Bytes payload =
        Encode(ChatLineMessage{line.sequence, line.timeMicros, line.senderId, WideToUtf8(sender), WideToUtf8(text)});
    for (const auto& session : roster_.Snapshot()) {
      if (session->ExtrasAnnounced()) session->SendExtra(kChatLine, payload);
    }
  }
  Raise(ServerEvent::ChatReceived, text);
}

void Server::ChatSaid(ClientSession& session, const std::wstring& text) {
  BroadcastChat(session.id(), session.name(), text);
}

bool Server::SendChat(const std::wstring& text) {
  if (!running() || !ValidChatText(text)) return false;
  BroadcastChat(0, HostDisplayName(), text);
  return true;
}

std::vector<ChatLine> Server::ChatLines() const { return chat_.Lines(); }

FileChannelOptions Server::FileOptions(ClientSession& session) {
  FileChannelOptions options;
  options.localName = HostDisplayName();
  options.peerName = session.name();
  {
    std::lock_guard lock(extrasLock_);
    options.answer = fileAnswer_;
    options.downloadFolder = downloadFolder_;
  }
  if (options.downloadFolder.empty()) options.downloadFolder = DownloadFolder();
  options.changed = [this] { Raise(ServerEvent::TransfersChanged, {}); };
  return options;
}

std::uint32_t Server::OfferFiles(const std::vector<std::filesystem::path>& files, std::wstring& error) {
  std::uint32_t offered = 0;
  std::wstring lastError;
  for (const auto& session : roster_.Snapshot()) {
    if (!session->IsJoined() || !session->ExtrasAnnounced()) continue;
    std::wstring refusal;
    if (session->OfferFiles(files, refusal) != 0) {
      ++offered;
    } else {
      lastError = refusal;
    }
  }
  if (offered == 0) error = !lastError.empty() ? lastError : L"No viewer can receive files.";
  return offered;
}

std::uint32_t Server::OfferFilesTo(std::uint32_t viewerId, const std::vector<std::filesystem::path>& files,
                                   std::wstring& error) {
  for (const auto& session : roster_.Snapshot()) {
    if (session->id() == viewerId && session->IsJoined()) return session->OfferFiles(files, error);
  }
  error = L"That viewer is no longer connected.";
  return 0;
}

void Server::AnswerOffer(std::uint32_t viewerId, std::uint32_t offer, bool accept) {
  for (const auto& session : roster_.Snapshot()) {
    if (session->id() == viewerId) session->AnswerOffer(offer, accept);
  }
}

void Server::CancelTransfer(std::uint32_t viewerId, TransferDirection direction, std::uint32_t offer) {
  for (const auto& session : roster_.Snapshot()) {
    if (session->id() == viewerId) session->CancelTransfer(direction, offer);
  }
}

void Server::KeepTransfersOf(const ViewerRoster::Sessions& ended) {
  std::vector<ViewerTransfer> kept;
  for (const auto& session : ended) {
    for (TransferStatus& status : session->Transfers()) {
      kept.push_back(ViewerTransfer{session->id(), session->name(), std::move(status)});
    }
  }
  if (kept.empty()) return;
  {
    std::lock_guard lock(extrasLock_);
    pastTransfers_.insert(pastTransfers_.end(), kept.begin(), kept.end());
    if (pastTransfers_.size() > kKeptPastTransfers) {
      pastTransfers_.erase(pastTransfers_.begin(),
                           pastTransfers_.begin() + static_cast<std::ptrdiff_t>(pastTransfers_.size() - kKeptPastTransfers));
    }
  }
  Raise(ServerEvent::TransfersChanged, {});
}

std::vector<ViewerTransfer> Server::Transfers() const {
  std::vector<ViewerTransfer> transfers;
  {
    std::lock_guard lock(extrasLock_);
    transfers = pastTransfers_;
  }
  for (const auto& session : roster_.Snapshot()) {
    for (TransferStatus& status : session->Transfers()) {
      transfers.push_back(ViewerTransfer{session->id(), session->name(), std::move(status)});
    }
  }
  return transfers;
}

void Server::SetFileAnswer(FileChannelOptions::Answer answer) {
  {
    std::lock_guard lock(extrasLock_);
    fileAnswer_ = answer;
  }
  for (const auto& session : roster_.Snapshot()) session->SetFileAnswer(answer);
}

void Server::SetDownloadFolder(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(extrasLock_);
    downloadFolder_ = folder;
  }
  const std::filesystem::path used = folder.empty() ? DownloadFolder() : folder;
  for (const auto& session : roster_.Snapshot()) session->SetDownloadFolder(used);
}

const char* ServerEventName(ServerEvent event) {
  switch (event) {
    case ServerEvent::Started: return "Started";
    case ServerEvent::Stopped: return "Stopped";
    case ServerEvent::ViewerJoined: return "ViewerJoined";
    case ServerEvent::ViewerLeft: return "ViewerLeft";
    case ServerEvent::ScreensChanged: return "ScreensChanged";
    case ServerEvent::DrawingsChanged: return "DrawingsChanged";
    case ServerEvent::ClipboardReceived: return "ClipboardReceived";
    case ServerEvent::ControlRequested: return "ControlRequested";
    case ServerEvent::Status: return "Status";
    case ServerEvent::ChatReceived: return "ChatReceived";
    case ServerEvent::TransfersChanged: return "TransfersChanged";
  }
  return "Unknown";
}

}  // namespace tvx
