#include "host/viewer_admission.h"

#include <chrono>
#include <utility>

#include "foundation/clock.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "host/access_codes.h"
#include "host/admission_rules.h"
#include "net/message_types.h"
#include "net/picture_form_messages.h"
#include "net/picture_messages.h"

namespace tvx {
namespace {

void Refuse(Connection& connection, std::uint32_t reason) {
  const Bytes payload = Encode(Refusal{reason});
  connection.SendFrame(msg::kRefusal, 0, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

// False when the guard turned the connection away (it is then closed unread).
bool EnterGuard(AdmissionGuard& guard, Connection& connection, const std::wstring& address) {
  const AdmissionGuard::Entry entry = guard.Begin(address, NowMicros());
  if (entry.verdict == AdmissionGuard::Verdict::Admit) return true;
  // Closed before anything is read: a blocked address learns nothing, and a flood cannot tie up
  // more than the admission slots.
  if (entry.logWarning) {
    Log(kLogWarning, L"Refusing %s: %u connections are already being admitted", address,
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
  open_.store(true);
  acceptThread_ = std::thread(&ViewerAdmission::AcceptLoop, this);
  relayLink_.Start(relay);
}

void ViewerAdmission::Stop() {
  open_.store(false);
  // The relay's control connection goes down at once; its dial-backs are joined here too.
  relayLink_.Stop();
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
    if (result == Listener::AcceptResult::kStopped) break;
    if (result == Listener::AcceptResult::kFailed) {
      if (!open_.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    auto connection = std::make_shared<Connection>(socket);
    if (!EnterGuard(guard_, *connection, address)) continue;
    connection->TuneSocket();
    StartAdmission(std::move(connection), address);
  }
}

void ViewerAdmission::StartAdmission(std::shared_ptr<Connection> connection, const std::wstring& address) {
  auto admission = std::make_unique<Admission>();
  admission->connection = connection;
  Admission* record = admission.get();
  std::lock_guard lock(lock_);
  admission->thread = std::thread([this, connection, address, record] {
    ThreadCpuCharge cpu(s_.cpu);
    Admit(connection, address);
    guard_.End();
    record->finished.store(true);
  });
  admissions_.push_back(std::move(admission));
}

void ViewerAdmission::AdmitDialBack(std::shared_ptr<Connection> connection) {
  static const std::wstring kRelayAddress = L"relay";
  if (!EnterGuard(guard_, *connection, kRelayAddress)) return;
  Admit(std::move(connection), kRelayAddress, true);
  guard_.End();
}

void ViewerAdmission::JoinAdmissions(bool all) {
  std::list<std::unique_ptr<Admission>> done;
  {
    std::lock_guard lock(lock_);
    for (auto it = admissions_.begin(); it != admissions_.end();) {
      if (all || (*it)->finished.load()) {
        if (all) (*it)->connection->Shutdown();  // a silent peer must not hold up a stop
        done.push_back(std::move(*it));
        it = admissions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& admission : done) {
    if (admission->thread.joinable()) admission->thread.join();
  }
}

void ViewerAdmission::Admit(std::shared_ptr<Connection> connection, const std::wstring& address, bool viaRelay) {
  Connection& conn = *connection;
  conn.SetReceiveTimeout(s_.timings.admissionTimeoutMs);
  conn.SetSendTimeout(s_.timings.admissionTimeoutMs);
  Hello hello;
  std::int32_t maxViewers = 1;
  if (!CheckGreeting(conn, address, viaRelay, hello, maxViewers)) return;
  if (!open_.load()) {
    Refuse(conn, kRefusedNotSharing);
    conn.Close();
    return;
  }
  AttachChannel(conn, address, hello, maxViewers);
}

bool ViewerAdmission::CheckGreeting(Connection& conn, const std::wstring& address, bool viaRelay, Hello& hello,
                                    std::int32_t& maxViewers) {
  FrameHeader header;
  Bytes payload;
  if (!conn.ReceiveFrame(header, payload) || !DecodeGreeting(header, payload, hello)) {
    Log(kLogWarning, L"Rejecting %s: no valid HELLO", address);
    conn.Close();
    return false;
  }
  if (hello.version != kProtocolVersion) {
    Refuse(conn, kRefusedVersion);
    Log(kLogWarning, L"Rejecting %s: protocol %u (need %u)", address, hello.version, kProtocolVersion);
    conn.Close();
    return false;
  }
  const ShareOptions options = s_.settings.Get();
  maxViewers = options.maxViewers;
  return options.code.empty() || CheckCode(conn, address, viaRelay, hello, options.code);
}

bool ViewerAdmission::CheckCode(Connection& conn, const std::wstring& address, bool viaRelay, const Hello& hello,
                                const std::string& code) {
  if (viaRelay) {
    // Relay viewers cannot be told apart by address: see AdmissionGuard.
    const AdmissionGuard::Entry entry = guard_.CheckRelaySession(hello.nonce, NowMicros());
    if (entry.verdict != AdmissionGuard::Verdict::Admit) {
      if (entry.logWarning) {
        Log(kLogWarning, L"Refusing %s: too many wrong codes through the relay, checking again shortly", address);
      }
      conn.Close();
      return false;
    }
  }
  if (AccessCodeMatches(code, hello.code)) {
    if (viaRelay) {
      guard_.RelayCorrectCode(hello.nonce);
    } else {
      guard_.CorrectCode(address);
    }
    return true;
  }
  Refuse(conn, kRefusedWrongCode);
  Log(kLogWarning, L"Rejecting %s: wrong code", address);
  const std::int64_t now = NowMicros();
  const std::int64_t block = viaRelay ? guard_.RelayWrongCode(hello.nonce, now) : guard_.WrongCode(address, now);
  if (block > 0) {
    const std::wstring who =
        viaRelay ? FormatText(L"relay viewer %016llX", static_cast<unsigned long long>(hello.nonce)) : address;
    Log(kLogWarning, L"Blocking %s for %lld s after repeated wrong codes", who, static_cast<long long>(block / 1'000'000));
  }
  conn.Close();
  return false;
}

void ViewerAdmission::AttachChannel(Connection& conn, const std::wstring& address, const Hello& hello,
                                    std::int32_t maxViewers) {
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
  if (claim.result == ViewerRoster::Claim::Result::Full) {
    Log(kLogWarning, L"Refusing %s: already showing this screen to %d", address, static_cast<int>(claim.activeCount));
    Refuse(conn, kRefusedFull);
    conn.Close();
    return;
  }
  if (claim.result == ViewerRoster::Claim::Result::Taken) {
    Refuse(conn, kRefusedFull);
    Log(kLogWarning, L"Rejecting %s: channel already taken", address);
    conn.Close();
    return;
  }
  ClientSession& session = *claim.session;
  if (!pointerChannel) session.SetPictureForms((hello.frameFlags & kHelloFlagPictureForms) != 0);
  session.Attach(pointerChannel, conn, s_.timings.sendTimeoutMs);
  session.FinishAttach();
  if (session.TakeJoinAnnouncement()) {
    Log(kLogInfo, L"%s joined from %s", session.name(), session.identity().address);
    s_.raise(ServerEvent::ViewerJoined, session.name());
    session.MarkJoined();
  }
}

}  // namespace tvx
