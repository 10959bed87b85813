// Admission: the listener and its accept thread, one admission thread per incoming connection, the
// relay link whose dial-backs are admitted on their own threads, and the guard that limits both.
// A connection that greets correctly becomes a channel of a new or waiting session in the roster.
//
// A greeting is one HELLO frame, complete within the admission time-out counted from its start
// however its bytes trickle in; a header of any other type or size ends the connection at once,
// before anything is read or reserved for its payload. One source address (an IPv6 /64) has at
// most kMaxAdmissionsPerSource connections in admission at once, so it cannot take every slot.
//
// Its lock guards only the list of admission threads. Admit takes the settings and roster locks
// one at a time and calls out with none held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/thread_cpu.h"
#include "host/admission_guard.h"
#include "host/client_session.h"
#include "host/relay_link.h"
#include "host/server_event.h"
#include "host/server_timings.h"
#include "host/share_settings.h"
#include "host/viewer_roster.h"
#include "net/connection.h"
#include "net/listener.h"
#include "net/source_limiter.h"

namespace tvx {

class ViewerAdmission {
 public:
  // A viewer needs two at once; more leaves room for a few behind one address (an office's NAT).
  static constexpr std::uint32_t kMaxAdmissionsPerSource = 8;

  struct Setup {
    ShareSettings& settings;
    ViewerRoster& roster;
    ServerTimings timings;
    ThreadCpuAccount* cpu = nullptr;
    std::function<std::shared_ptr<ClientSession>(ClientSession::Identity)> makeSession;
    std::function<void(ServerEvent, const std::wstring&)> raise;
    // A viewer is joining (both channels up, its arrival about to be told): the engine announces
    // the extras to it.
    std::function<void(ClientSession&)> joined;
  };

  explicit ViewerAdmission(Setup setup);
  ~ViewerAdmission();
  ViewerAdmission(const ViewerAdmission&) = delete;
  ViewerAdmission& operator=(const ViewerAdmission&) = delete;

  bool Listen(const ShareOptions& options, std::wstring& error);
  // Starts accepting, and registering with the relay when `relay` names one.
  void Start(const RelayTarget& relay);
  // From now on every greeting is refused as "not sharing".
  void Close() { open_.store(false); }
  // Ends the relay link, the accept thread and every admission; a silent peer does not hold it up.
  void Stop();
  void JoinFinished() { JoinAdmissions(false); }
  // A listener that failed to start is let go.
  void CloseListener() { listener_.Close(); }

  std::uint16_t Port() const { return listener_.Port(); }
  std::uint32_t InProgress() const { return guard_.inProgress(); }
  std::wstring RelayStatus() const { return relayLink_.StatusText(); }
  bool RelayReady() const { return relayLink_.Ready(); }

 private:
  struct Admission {
    std::thread thread;
    std::shared_ptr<Connection> connection;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void StartAdmission(std::shared_ptr<Connection> connection, const std::wstring& address, SourceLimiter::Hold hold);
  void JoinAdmissions(bool all);
  // A viewer channel that came through the relay: admitted on the calling (dial-back) thread under
  // the same guard, as the address "relay". Its wrong codes count by `viewerSource`, the viewer's
  // address as the relay told it, or per viewer session when the relay did not say (empty).
  void AdmitDialBack(std::shared_ptr<Connection> connection, std::string viewerSource);
  // Who tried the code: the peer's address, or for a relay viewer the source the relay told.
  struct Peer {
    std::wstring address;  // as logged: the peer's address, or "relay"
    bool viaRelay = false;
    std::string viewerSource;
  };
  void Admit(std::shared_ptr<Connection> connection, const Peer& peer);
  // False when the greeting is refused (and the connection closed).
  bool CheckGreeting(Connection& connection, const Peer& peer, Hello& hello, std::int32_t& maxViewers);
  static AdmissionGuard::CodeSource SourceOf(const Peer& peer, const Hello& hello);
  bool CheckCode(Connection& connection, const Peer& peer, const Hello& hello, const std::string& code);
  // A HELLO that asks for encryption: the key exchange, keyed by `code`, in place of the code check,
  // within the greeting's deadline.
  bool SecureGreeting(Connection& connection, const Peer& peer, const Hello& hello, const std::string& code,
                      std::int64_t deadlineMicros);
  // Answers a judged code (in clear text or by a key confirmation): true when it was right; else
  // the refusal, the log lines and the close.
  bool AnswerCode(Connection& connection, const Peer& peer, const Hello& hello,
                  const AdmissionGuard::CodeSource& source, const AdmissionGuard::CodeResult& result);
  void AttachChannel(Connection& connection, const std::wstring& address, const Hello& hello, std::int32_t maxViewers);
  // A third connection for files: taken by the joined, encrypted session with the extras that has
  // this nonce; refused like a bad greeting otherwise.
  void AttachFiles(Connection& connection, const std::wstring& address, const Hello& hello);

  Setup s_;
  Listener listener_;
  std::atomic<bool> open_{false};
  std::thread acceptThread_;
  AdmissionGuard guard_;
  // Admissions in progress per source; the rate is only a backstop against a connection flood.
  SourceLimiter sources_{SourceLimiter::Rules{kMaxAdmissionsPerSource, 200, 1200, 16384}};

  std::mutex lock_;
  std::list<std::unique_ptr<Admission>> admissions_;

  // Registration with the relay server and its dial-backs, which are admitted as "relay".
  RelayLink relayLink_{[this](std::shared_ptr<Connection> connection, std::string viewerSource) {
    AdmitDialBack(std::move(connection), std::move(viewerSource));
  }};
};

}  // namespace tvx
