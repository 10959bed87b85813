/*
 * Accepts viewer connections and turns each good greeting into a channel of a roster session. The
 * accept thread passes each socket through the per-source limiter and the admission guard, then
 * runs it on its own admission thread. Relay dial-backs skip the source limiter and are admitted
 * on the caller's thread. Admit reads the HELLO under one deadline, checks the version and either
 * runs the key exchange or the clear-text code check, both judged by the guard. It then attaches
 * the connection as a picture, pointer or files channel. Each admission gives back its source hold
 * and guard slot, and JoinAdmissions later joins the finished threads.
 */
#include "host/viewer_admission.h"

#include <chrono>
#include <optional>
#include <utility>

#include "foundation/clock.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "foundation/log_limited.h"
#include "host/access_codes.h"
#include "host/admission_rules.h"
#include "net/message_types.h"
#include "net/picture_form_messages.h"
#include "net/picture_messages.h"
#include "net/secure_channel.h"
#include "net/transfer_messages.h"

namespace tvx {
namespace {

// The refusal carries only the reason in its payload with flags zero; every caller closes the
// connection right after.
void Refuse(Connection& connection, std::uint32_t reason) {
  const Bytes payload = Encode(Refusal{reason});
  connection.SendFrame(msg::kRefusal, 0, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

// False when the guard turned the connection away (it is then closed unread).
bool EnterGuard(AdmissionGuard& guard, Connection& connection, const std::wstring& address) {
  // An admitted entry holds an admission slot until guard_.End(), which the admission thread and
  // AdmitDialBack call once Admit returns.
  const AdmissionGuard::Entry entry = guard.Begin(address, NowMicros());
  if (entry.verdict == AdmissionGuard::Verdict::Admit) return true;
  // Closed before anything is read: a blocked address learns nothing, and a flood cannot tie up
  // more than the admission slots.
  if (entry.logWarning) {
    LogLimited(kLogWarning, L"Refusing %s: %u connections are already being admitted", EscapeForLog(address),
               AdmissionGuard::kMaxInProgress);
  }
  connection.Close();
  return false;
}

}  // namespace

ViewerAdmission::ViewerAdmission(Setup setup) : s_(std::move(setup)) {}

ViewerAdmission::~ViewerAdmission() { Stop(); }

bool ViewerAdmission::Listen(const ShareOptions& options, std::wstring& error) {
  return tvx::Listen(listener_, options.port, error, options.listenOn);
}

void ViewerAdmission::Start(const RelayTarget& relay) {
  // Set before the thread starts, so the loop's first check already sees it.
  open_.store(true);
  acceptThread_ = std::thread(&ViewerAdmission::AcceptLoop, this);
  relayLink_.Start(relay);
}

void ViewerAdmission::Stop() {
  // Cleared first, so the accept loop ends and greetings still under way are refused as not
  // sharing.
  open_.store(false);
  // The relay's control connection goes down at once; its dial-backs are joined here too.
  relayLink_.Stop();
  // Shutdown wakes a blocked Accept so the join can finish; the listener is closed only after the
  // thread is gone.
  listener_.Shutdown();
  if (acceptThread_.joinable()) acceptThread_.join();
  listener_.Close();
  JoinAdmissions(true);
}

void ViewerAdmission::AcceptLoop() {
  ThreadCpuCharge cpu(s_.cpu);
  while (open_.load()) {
    sock::Handle socket = sock::kInvalid;
    std::wstring address;
    const Listener::AcceptResult result = listener_.Accept(socket, address);
    // The counts of refusals held back from the log come out once their window has ended.
    LogSuppressedSummaries();
    if (result == Listener::AcceptResult::kStopped) break;
    if (result == Listener::AcceptResult::kFailed) {
      // A failed accept after Stop ends the loop; otherwise a short pause keeps a lasting accept
      // error from spinning the thread.
      if (!open_.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    auto connection = std::make_shared<Connection>(socket);
    // The source's share first: one source must not take the slots meant for all.
    SourceLimiter::Hold hold;
    if (const std::optional<SourceKey> source = SourceKeyOf(address)) {
      SourceLimiter::Verdict verdict = SourceLimiter::Verdict::kAllowed;
      hold = sources_.AcquireHold(*source, NowMicros(), verdict);
      if (!hold) {
        LogLimited(kLogWarning, L"Refusing %s: too many connections from there are being admitted",
                   EscapeForLog(address));
        connection->Close();
        continue;
      }
    }
    if (!EnterGuard(guard_, *connection, address)) continue;
    connection->TuneSocket();
    StartAdmission(std::move(connection), address, std::move(hold));
  }
}

void ViewerAdmission::StartAdmission(std::shared_ptr<Connection> connection, const std::wstring& address,
                                     SourceLimiter::Hold hold) {
  // The thread keeps a raw pointer to its record; this is valid because JoinAdmissions moves a
  // record out of the list and keeps it alive until its thread is joined.
  auto admission = std::make_unique<Admission>();
  admission->connection = connection;
  Admission* record = admission.get();
  // The lock is held from before the thread starts until its record is in the list, so a
  // concurrent JoinAdmissions never sees a running thread without its record.
  std::lock_guard lock(lock_);
  admission->thread = std::thread([this, connection, address, record, hold = std::move(hold)]() mutable {
    ThreadCpuCharge cpu(s_.cpu);
    Admit(connection, Peer{address});
    // The source hold and guard slot are released before finished is set, so a record marked
    // finished has already given both back.
    hold.Reset();
    guard_.End();
    // Set last, so JoinFinished joins only threads whose work is over and its join does not block.
    record->finished.store(true);
  });
  admissions_.push_back(std::move(admission));
}

void ViewerAdmission::AdmitDialBack(std::shared_ptr<Connection> connection, std::string viewerSource) {
  // Every dial-back is logged and guarded under this one address; its wrong codes are still
  // counted by viewer source through SourceOf.
  static const std::wstring kRelayAddress = L"relay";
  if (!EnterGuard(guard_, *connection, kRelayAddress)) return;
  Admit(std::move(connection), Peer{kRelayAddress, true, std::move(viewerSource)});
  guard_.End();
}

void ViewerAdmission::JoinAdmissions(bool all) {
  std::list<std::unique_ptr<Admission>> done;
  {
    std::lock_guard lock(lock_);
    for (auto it = admissions_.begin(); it != admissions_.end();) {
      // With all false only finished records are taken, so joining them cannot wait on a live
      // greeting.
      if (all || (*it)->finished.load()) {
        if (all) (*it)->connection->Shutdown();  // a silent peer must not hold up a stop
        done.push_back(std::move(*it));
        it = admissions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, so the accept thread can keep recording new admissions meanwhile.
  for (auto& admission : done) {
    if (admission->thread.joinable()) admission->thread.join();
  }
}

void ViewerAdmission::Admit(std::shared_ptr<Connection> connection, const Peer& peer) {
  Connection& conn = *connection;
  // These bound each socket call; the greeting as a whole is bounded by the deadline that
  // CheckGreeting sets.
  conn.SetReceiveTimeout(s_.timings.admissionTimeoutMs);
  conn.SetSendTimeout(s_.timings.admissionTimeoutMs);
  Hello hello;
  // Replaced by CheckGreeting from the settings read at greeting time.
  std::int32_t maxViewers = 1;
  if (!CheckGreeting(conn, peer, hello, maxViewers)) return;
  // Checked after the greeting, so a viewer whose greeting finished after Close or Stop is told
  // "not sharing" instead of being attached.
  if (!open_.load()) {
    Refuse(conn, kRefusedNotSharing);
    conn.Close();
    return;
  }
  AttachChannel(conn, peer.address, hello, maxViewers);
}

bool ViewerAdmission::CheckGreeting(Connection& conn, const Peer& peer, Hello& hello, std::int32_t& maxViewers) {
  FrameRules rules;
  // One deadline, also handed to the key exchange, so the HELLO and the secure handshake share a
  // single time budget.
  rules.deadlineMicros = Connection::DeadlineAfter(s_.timings.admissionTimeoutMs);
  rules.type = msg::kHello;
  rules.length = static_cast<std::uint32_t>(kHelloSize);
  FrameHeader header;
  Bytes payload;
  // A failed receive or an undecodable greeting is closed without any refusal frame.
  if (conn.ReceiveFrame(rules, header, payload) != ReceiveResult::kOk || !DecodeGreeting(header, payload, hello)) {
    LogLimited(kLogWarning, L"Rejecting %s: no valid HELLO", EscapeForLog(peer.address));
    conn.Close();
    return false;
  }
  if (hello.version != kProtocolVersion) {
    Refuse(conn, kRefusedVersion);
    LogLimited(kLogWarning, L"Rejecting %s: protocol %u (need %u)", EscapeForLog(peer.address), hello.version,
               kProtocolVersion);
    conn.Close();
    return false;
  }
  // One copy of the settings, so the code, the viewer limit and the clear-text policy all come
  // from the same read.
  const ShareOptions options = s_.settings.Get();
  maxViewers = options.maxViewers;
  // The secure flag in the frame header chooses the path; the code is then tested inside the
  // exchange, not by CheckCode.
  if ((header.flags & msg::kHelloSecure) != 0) {
    return SecureGreeting(conn, peer, hello, options.code, rules.deadlineMicros);
  }
  if (!options.allowPlaintext) {
    Refuse(conn, kRefusedClearText);
    LogLimited(kLogWarning, L"Rejecting %s: not encrypted", EscapeForLog(peer.address));
    conn.Close();
    return false;
  }
  // With no code set, a clear-text greeting passes without consulting the guard.
  return options.code.empty() || CheckCode(conn, peer, hello, options.code);
}

AdmissionGuard::CodeSource ViewerAdmission::SourceOf(const Peer& peer, const Hello& hello) {
  // Direct viewers are counted by their address; relay viewers by the source the relay reported,
  // with the nonce for the per-session case.
  return peer.viaRelay ? AdmissionGuard::CodeSource::Relay(peer.viewerSource, hello.nonce)
                       : AdmissionGuard::CodeSource::Direct(peer.address);
}

bool ViewerAdmission::CheckCode(Connection& conn, const Peer& peer, const Hello& hello, const std::string& code) {
  // Judged and counted in one step before anything is answered.
  const AdmissionGuard::CodeSource source = SourceOf(peer, hello);
  // TryCode records the attempt whether it matched or not, so every guess counts before any answer
  // is sent.
  const AdmissionGuard::CodeResult result = guard_.TryCode(source, AccessCodeMatches(code, hello.code), NowMicros());
  return AnswerCode(conn, peer, hello, source, result);
}

bool ViewerAdmission::SecureGreeting(Connection& conn, const Peer& peer, const Hello& hello, const std::string& code,
                                     std::int64_t deadlineMicros) {
  // With a code, every exchange tests one guess of it: the viewer's confirmation is judged and
  // counted by the guard, exactly as a code in clear text, before the host answers it.
  const AdmissionGuard::CodeSource source = SourceOf(peer, hello);
  std::optional<AdmissionGuard::CodeResult> judged;
  HostExchangeOptions options;
  options.deadlineMicros = deadlineMicros;
  if (!code.empty()) {
    // The exchange calls this with whether the viewer proved the code; the verdict decides if the
    // exchange continues and is kept for the answer below.
    options.judge = [&](bool proved) {
      judged = guard_.TryCode(source, proved, NowMicros());
      return judged->verdict == AdmissionGuard::CodeVerdict::Right;
    };
  }
  const HostExchange exchange = RunHostExchange(conn, SecureContextOf(hello), code, options);
  switch (exchange.outcome) {
    case HostExchange::Outcome::kEstablished:
      return true;
    case HostExchange::Outcome::kWrongCode:
    case HostExchange::Outcome::kHeld:
      // Answered as a judged code only when the judge ran; otherwise it falls through to a plain
      // close.
      if (judged) return AnswerCode(conn, peer, hello, source, *judged);
      break;
    case HostExchange::Outcome::kBroken:
      LogLimited(kLogWarning, L"Rejecting %s: broken key exchange", EscapeForLog(peer.address));
      break;
    case HostExchange::Outcome::kFailed:
      LogLimited(kLogWarning, L"Rejecting %s: no answer to the key exchange", EscapeForLog(peer.address));
      break;
  }
  // A broken or unanswered exchange, or a held one never judged, ends with a close and no refusal
  // frame.
  conn.Close();
  return false;
}

bool ViewerAdmission::AnswerCode(Connection& conn, const Peer& peer, const Hello& hello,
                                 const AdmissionGuard::CodeSource& source, const AdmissionGuard::CodeResult& result) {
  const std::wstring address = EscapeForLog(peer.address);
  // Built only for the lines that need it; a relay viewer counted per session with nonce 0x1F
  // appears as "relay viewer 000000000000001F".
  auto who = [&] {
    if (!peer.viaRelay) return address;
    if (source.BySession()) return FormatText(L"relay viewer %016llX", static_cast<unsigned long long>(hello.nonce));
    return L"relay viewer from " + EscapeForLog(source.address);
  };
  switch (result.verdict) {
    case AdmissionGuard::CodeVerdict::Right:
      return true;
    case AdmissionGuard::CodeVerdict::Blocked:
      // Told nothing, as a blocked address is at the door.
      conn.Close();
      return false;
    case AdmissionGuard::CodeVerdict::Throttled:
      if (result.logWarning) {
        Log(kLogWarning, L"Refusing %s: too many wrong codes lately, checking again shortly", who());
      }
      Refuse(conn, kRefusedThrottled);
      conn.Close();
      return false;
    case AdmissionGuard::CodeVerdict::Wrong:
      break;
  }
  // This line uses the logged address, "relay" for every dial-back; the block line below names
  // whoever the guard counted.
  LogLimited(kLogWarning, L"Rejecting %s: wrong code", address);
  // Logged in whole seconds: 90'000'000 µs shows as 90 s.
  if (result.blockMicros > 0) {
    LogLimited(kLogWarning, L"Blocking %s for %lld s after repeated wrong codes", who(),
               static_cast<long long>(result.blockMicros / 1'000'000));
  }
  Refuse(conn, kRefusedWrongCode);
  conn.Close();
  return false;
}

void ViewerAdmission::AttachChannel(Connection& conn, const std::wstring& address, const Hello& hello,
                                    std::int32_t maxViewers) {
  // A files channel never goes through ClaimChannel, so it neither counts against the viewer limit
  // nor creates a session.
  if (hello.channel == kFilesChannel) {
    AttachFiles(conn, address, hello);
    return;
  }
  // Any channel value other than the picture channel is treated as the pointer channel.
  const bool pointerChannel = hello.channel != kPictureChannel;
  const ViewerRoster::Claim claim =
      s_.roster.ClaimChannel(hello.nonce, pointerChannel, ClampViewerLimit(maxViewers), [&](std::uint32_t id) {
        ClientSession::Identity identity;
        identity.id = id;
        identity.nonce = hello.nonce;
        identity.address = address;
        identity.name = ViewerName(hello.name, id);
        identity.colour = ViewerColour(id);
        identity.createdMicros = NowMicros();
        return s_.makeSession(std::move(identity));
      });
  // Full means the limit was reached with no session to join; Taken means the session exists but
  // this channel of it is already claimed.
  if (claim.result == ViewerRoster::Claim::Result::Full) {
    LogLimited(kLogWarning, L"Refusing %s: already showing this screen to %d", EscapeForLog(address),
               static_cast<int>(claim.activeCount));
    Refuse(conn, kRefusedFull);
    conn.Close();
    return;
  }
  if (claim.result == ViewerRoster::Claim::Result::Taken) {
    Refuse(conn, kRefusedFull);
    LogLimited(kLogWarning, L"Rejecting %s: channel already taken", EscapeForLog(address));
    conn.Close();
    return;
  }
  ClientSession& session = *claim.session;
  // The picture-forms wish is read from the picture channel's HELLO, the extras from the pointer
  // channel's.
  if (!pointerChannel) session.SetPictureForms((hello.frameFlags & kHelloFlagPictureForms) != 0);
  // Chat and files never travel in clear text: a viewer that asks for them without encryption is
  // served as one that does not know them.
  if (pointerChannel) session.SetExtras((hello.frameFlags & kHelloFlagExtras) != 0 && conn.IsSealed());
  session.Attach(pointerChannel, conn, s_.timings.sendTimeoutMs);
  session.FinishAttach();
  // The join is announced only by the admission for which the session hands out its announcement;
  // MarkJoined follows the event.
  if (session.TakeJoinAnnouncement()) {
    Log(kLogInfo, L"%s joined from %s", EscapeForLog(session.name()), EscapeForLog(session.identity().address));
    // The extras are announced before the owner hears of the viewer, so it finds them on.
    if (s_.joined) s_.joined(session);
    s_.raise(ServerEvent::ViewerJoined, session.name());
    session.MarkJoined();
  }
}

void ViewerAdmission::AttachFiles(Connection& conn, const std::wstring& address, const Hello& hello) {
  // Looked up first, so a files connection for a nonce with no active session fails without its
  // frame being read.
  const std::shared_ptr<ClientSession> session = s_.roster.Find(hello.nonce);
  // The first sealed frame is the session's files ticket, within the greeting's time.
  FrameRules rules;
  rules.deadlineMicros = Connection::DeadlineAfter(s_.timings.admissionTimeoutMs);
  FrameHeader header;
  Bytes payload;
  FilesTicket ticket{};
  // Short-circuits: the ticket frame is read only for an existing session over a sealed
  // connection.
  const bool presented = session && conn.IsSealed() && conn.ReceiveFrame(rules, header, payload) == ReceiveResult::kOk &&
                         header.type == kFilesTicket && DecodeFilesTicket(payload, ticket);
  auto files = std::make_unique<Connection>();
  files->MoveFrom(conn);
  files->SetReceiveTimeout(0);
  files->SetSendTimeout(s_.timings.sendTimeoutMs);
  // The session decides, from the ticket, whether it may take this files channel.
  if (presented && session->AttachFiles(files, ticket)) {
    Log(kLogInfo, L"%s opened a files channel", EscapeForLog(session->name()));
    return;
  }
  LogLimited(kLogWarning, L"Rejecting %s: a files channel without a session that may have one",
             EscapeForLog(address));
  files->Close();
}

}  // namespace tvx
