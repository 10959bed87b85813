#include "relay_server.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <deque>
#include <optional>
#include <utility>

#include "foundation/log.h"
#include "foundation/log_escape.h"
#include "foundation/log_limited.h"
#include "foundation/secure_random.h"
#include "foundation/text.h"
#include "net/connection.h"
#include "relay_accept_backoff.h"
#include "relay_connection_limit.h"
#include "relay_descriptor_limit.h"
#include "relay_first_frame.h"
#include "relay_frames.h"
#include "relay_socket_options.h"

namespace tvx::relay {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Splice buffers start this small and double while reads fill them.
constexpr std::size_t kFirstSpliceBuffer = 2048;

// A control link carries only 20-byte tickets. A small kernel buffer keeps what an unread host
// costs the machine small too, and lets the relay's own bound on its queue notice such a host.
constexpr int kControlSendBuffer = 4096;

// Accept errors that belong to the one connection being accepted; any other error (no descriptors,
// no buffers, no memory) would come straight back if accepting were tried again at once.
bool IsAboutThatConnection(const asio::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset;
}

std::uint64_t RandomTicket() {
  std::uint64_t ticket = 0;
  if (!SecureRandomBytes(&ticket, sizeof ticket)) {
    // Without the system's random source a ticket could be guessed: refuse to go on.
    Log(kLogError, L"The system random source failed; tickets cannot be made safely");
    std::abort();
  }
  return ticket;
}

std::string PeerText(const tcp::socket& socket) {
  asio::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "?";
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

// Runs `work` on `there` and resumes the caller on `home`, its own strand. Awaiting a coroutine
// spawned on another strand resumes the caller on that strand, so the way back is explicit.
template <class T, class Strand>
awaitable<T> RunOn(const Strand& there, const Strand& home, awaitable<T> work) {
  T result = co_await asio::co_spawn(there, std::move(work), use_awaitable);
  co_await asio::post(home, use_awaitable);
  co_return result;
}

}  // namespace

struct RelayServer::Link {
  Link(tcp::socket s, Strand linkStrand, LinkId linkId, std::shared_ptr<std::atomic<std::size_t>> counter,
       std::string peerText, SourceKey from)
      : socket(std::move(s)),
        strand(std::move(linkStrand)),
        id(linkId),
        peer(std::move(peerText)),
        source(from),
        wake(strand),
        open(std::move(counter)) {
    ++*open;
  }
  ~Link() { --*open; }

  void Close() {
    closed = true;
    asio::error_code ignored;
    // Pending operations end now: under Wine, closing alone does not wake a socket whose send is
    // stuck on a peer that does not read.
    socket.cancel(ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    wake.cancel();
  }

  // Everything below is touched only on `strand`, except the atomics, which Watch reads.
  tcp::socket socket;
  Strand strand;
  LinkId id;
  std::string peer;  // the address as the system gives it: no peer-chosen text
  SourceKey source;
  asio::steady_timer wake;  // a waiting viewer sleeps on it until claimed or timed out
  bool claimed = false;
  std::vector<std::uint8_t> hello;  // a waiting viewer's greeting, handed over under the mutex
  std::atomic<bool> closed{false};
  std::deque<std::vector<std::uint8_t>> outgoing;
  std::size_t queuedBytes = 0;  // in `outgoing`, the frame being written included
  bool writing = false;         // WriteQueued runs
  // While a write is pending: since when it has moved no byte. Watch drops a stalled link.
  std::atomic<bool> writePending{false};
  std::atomic<Clock::rep> lastWriteProgress{0};
  std::shared_ptr<std::atomic<std::size_t>> open;
  // A control link: the relay_feature bits its host announced, set before it is published.
  std::uint32_t features = 0;
  // A carried session's side: when either direction last moved a byte. Watch lets idle pairs go.
  std::atomic<bool> carrying{false};
  std::atomic<Clock::rep> lastTraffic{0};
  // What the link holds of its source's allowances; each limiter outlives the hold on it.
  std::shared_ptr<SourceLimiter> connectionLimiter;
  SourceLimiter::Hold connectionHold;
  std::shared_ptr<SourceLimiter> registrationLimiter;
  SourceLimiter::Hold registrationHold;
};

struct RelayServer::Listening {
  explicit Listening(asio::io_context& io) : strand(asio::make_strand(io)), acceptor(strand), pause(strand) {}
  Strand strand;
  tcp::acceptor acceptor;
  asio::steady_timer pause;  // the wait after a failed accept
  AcceptBackoff backoff;
};

RelayServer::RelayServer(asio::io_context& io, RelayOptions options)
    : io_(io),
      options_(std::move(options)),
      watchStrand_(asio::make_strand(io)),
      watch_(watchStrand_),
      open_(std::make_shared<std::atomic<std::size_t>>(0)),
      connectionLimiter_(std::make_shared<SourceLimiter>(options_.connectionsPerSource)),
      registrationLimiter_(std::make_shared<SourceLimiter>(options_.registrationsPerSource)),
      lookupLimiter_(options_.lookupsPerSource),
      hub_(RandomTicket, options_.ownership),
      report_(options_.reportClock(), options_.reportInterval) {}

RelayServer::~RelayServer() { Stop(); }

std::uint32_t RelayServer::hostsSharing() const {
  std::lock_guard lock(mutex_);
  return hub_.hostsSharing();
}

std::uint32_t RelayServer::connectionsCarried() const {
  std::lock_guard lock(mutex_);
  return hub_.connectionsCarried();
}

std::size_t RelayServer::keptIds() const {
  std::lock_guard lock(mutex_);
  return hub_.keptIds();
}

std::int64_t RelayServer::NowMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(options_.clock().time_since_epoch()).count();
}

std::size_t RelayServer::trackedConnections() const {
  std::lock_guard lock(mutex_);
  return links_.size();
}

bool RelayServer::Start(std::string* error) {
  // Connections beyond what the process may hold would only be accepts that fail.
  const std::size_t descriptors = DescriptorLimit();
  const std::size_t limit = EffectiveConnectionLimit(options_.maxConnections, descriptors);
  if (limit < options_.maxConnections) {
    Log(kLogInfo, L"Connection limit lowered to %zu: the process may hold %zu descriptors", limit, descriptors);
    options_.maxConnections = limit;
  }

  asio::error_code ec;
  std::vector<tcp::endpoint> endpoints;
  if (options_.bind.empty()) {
    endpoints.emplace_back(tcp::v6(), options_.port);
  } else {
    const asio::ip::address address = asio::ip::make_address(options_.bind, ec);
    if (ec) {
      *error = "Not an address: " + options_.bind;
      return false;
    }
    endpoints.emplace_back(address, options_.port);
  }
  for (const tcp::endpoint& endpoint : endpoints) {
    auto listening = std::make_unique<Listening>(io_);
    tcp::acceptor* acceptor = &listening->acceptor;
    acceptor->open(endpoint.protocol(), ec);
    if (ec && options_.bind.empty()) {
      // No IPv6 on this machine: fall back to IPv4 only.
      acceptor->open(tcp::v4(), ec);
      if (!ec) {
        AllowQuickRebind(*acceptor);
        acceptor->bind(tcp::endpoint(tcp::v4(), options_.port), ec);
      }
    } else if (!ec) {
      AllowQuickRebind(*acceptor);
      if (endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(false), ec);
      acceptor->bind(endpoint, ec);
    }
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      *error = "Cannot listen on port " + std::to_string(options_.port) + ": " + ec.message();
      return false;
    }
    port_ = acceptor->local_endpoint().port();
    listeners_.push_back(std::move(listening));
  }
  for (auto& listening : listeners_) asio::co_spawn(listening->strand, AcceptLoop(*listening), asio::detached);
  asio::co_spawn(watchStrand_, Watch(), asio::detached);
  Log(kLogInfo, L"Relay listening on port %u", port_);
  return true;
}

void RelayServer::Stop() {
  if (stopped_.exchange(true)) return;
  for (auto& listening : listeners_) {
    asio::post(listening->strand, [l = listening.get()] {
      asio::error_code ignored;
      l->acceptor.close(ignored);
      l->pause.cancel();
    });
  }
  asio::post(watchStrand_, [this] { watch_.cancel(); });
  std::vector<LinkPtr> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, weak] : links_) {
      if (LinkPtr link = weak.lock()) open.push_back(std::move(link));
    }
    controls_.clear();
    waiting_.clear();
  }
  for (const LinkPtr& link : open) CloseSoon(link);
}

void RelayServer::CloseSoon(const LinkPtr& link) {
  asio::post(link->strand, [link] { link->Close(); });
}

awaitable<void> RelayServer::AcceptLoop(Listening& listening) {
  std::optional<tcp::socket> gated;  // held back by acceptGate, as if still queued at the listener
  while (!stopped_) {
    asio::error_code ec;
    std::optional<tcp::socket> socket;
    if (options_.acceptGate) {
      if (!gated) {
        tcp::socket arrived = co_await listening.acceptor.async_accept(io_, asio::redirect_error(use_awaitable, ec));
        if (!ec) gated.emplace(std::move(arrived));
      }
      if (!ec) ec = options_.acceptGate();
      if (!ec) {
        socket.emplace(std::move(*gated));
        gated.reset();
      }
    } else {
      tcp::socket arrived = co_await listening.acceptor.async_accept(io_, asio::redirect_error(use_awaitable, ec));
      if (!ec) socket.emplace(std::move(arrived));
    }
    if (stopped_ || ec == asio::error::operation_aborted) co_return;
    if (ec && IsAboutThatConnection(ec)) continue;
    if (ec) {
      // Out of descriptors or memory: pause, so that the connections already open keep the
      // threads and accepting resumes once some of them have gone.
      const AcceptBackoff::Decision decision = listening.backoff.Failed(Clock::now());
      if (decision.log) {
        Log(kLogWarning, L"Cannot accept connections: %d %s (%u failures since the last line); trying again in %lld ms",
            ec.value(), ec.message(), decision.failures, static_cast<long long>(decision.pause.count()));
      }
      listening.pause.expires_after(decision.pause);
      co_await listening.pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    listening.backoff.Succeeded();
    std::string peer = PeerText(*socket);
    // An address the system gives always has a source; anything else shares one with its kind.
    const SourceKey source = SourceKeyOf(Utf8ToWide(peer)).value_or(SourceKey{});
    const std::size_t open = open_->load();
    SourceLimiter::Verdict verdict = SourceLimiter::Verdict::kAllowed;
    SourceLimiter::Hold hold;
    if (open >= options_.maxConnections) {
      verdict = SourceLimiter::Verdict::kBusy;
    } else if (open >= options_.maxConnections * options_.crowdedPercent / 100 &&
               connectionLimiter_->Held(source) >= options_.fewConnections) {
      // Crowded: what is left is for sources that hold few.
      verdict = SourceLimiter::Verdict::kTooMany;
    } else {
      hold = connectionLimiter_->AcquireHold(source, NowMicros(), verdict);
    }
    if (verdict != SourceLimiter::Verdict::kAllowed) {
      {
        std::lock_guard lock(mutex_);
        report_.Refused(RefusalCause::ConnectionLimit);
      }
      if (open >= options_.maxConnections) {
        LogLimited(kLogWarning, L"Refusing %s: %zu connections open (the limit)", peer, open);
      } else {
        LogLimited(kLogWarning, L"Refusing %s: its address holds or opens too many connections", peer);
      }
      socket->close(ec);
      continue;
    }
    socket->set_option(tcp::no_delay(true), ec);
    LinkPtr link;
    {
      std::lock_guard lock(mutex_);
      // Each connection gets a strand of its own; which thread serves it is the pool's choice.
      link = std::make_shared<Link>(std::move(*socket), asio::make_strand(io_), nextLink_++, open_, std::move(peer),
                                    source);
      link->connectionLimiter = connectionLimiter_;
      link->connectionHold = std::move(hold);
      links_[link->id] = link;
    }
    asio::co_spawn(link->strand, Serve(link), asio::detached);
  }
}

awaitable<void> RelayServer::Serve(LinkPtr link) {
  // The first frame must come soon and be small; its type decides the connection's role.
  asio::steady_timer deadline(link->strand);
  deadline.expires_after(options_.firstFrameTimeout);
  deadline.async_wait([link](const asio::error_code& ec) {
    if (!ec) link->Close();
  });
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  std::vector<std::uint8_t> payload;
  asio::error_code ec;
  co_await asio::async_read(link->socket, asio::buffer(header), asio::redirect_error(use_awaitable, ec));
  const FrameHeader fields = ReadFrameHeader(header.data());
  bool ok = !ec && fields.magic == kFrameMagic;
  if (ok && fields.length > kMaxFirstFrame) {
    LogLimited(kLogWarning, L"Dropping %s: first frame of %u bytes", link->peer, fields.length);
    ok = false;
  }
  if (ok) {
    payload.resize(fields.length);
    co_await asio::async_read(link->socket, asio::buffer(payload), asio::redirect_error(use_awaitable, ec));
    ok = !ec;
  }
  deadline.cancel();
  if (!ok) {
    {
      std::lock_guard lock(mutex_);
      report_.Refused(RefusalCause::FirstFrame);
    }
    Release(link);
    co_return;
  }

  FirstFrame first = ClassifyFirstFrame(fields.type, payload);
  switch (first.role) {
    case Role::Register: {
      if (!first.refusal.empty()) {
        LogLimited(kLogWarning, L"Refusing registration from %s: %s", link->peer, first.refusal);
        co_await Refuse(link, RefusalCause::Registration, MakeRelayRefusal(first.refusal));
        break;
      }
      SourceLimiter::Verdict verdict = SourceLimiter::Verdict::kAllowed;
      SourceLimiter::Hold hold = registrationLimiter_->AcquireHold(link->source, NowMicros(), verdict);
      if (verdict != SourceLimiter::Verdict::kAllowed) {
        const char* reason = verdict == SourceLimiter::Verdict::kTooMany
                                 ? "Too many IDs are registered from your address on this relay."
                                 : "Too many registrations from your address; try again in a minute.";
        LogLimited(kLogWarning, L"Refusing registration of %s from %s: %s", first.id, link->peer, reason);
        co_await Refuse(link, RefusalCause::Registration, MakeRelayRefusal(reason));
        break;
      }
      link->registrationLimiter = registrationLimiter_;
      link->registrationHold = std::move(hold);
      co_await ServeHost(link, std::move(first));
      break;
    }
    case Role::Viewer: {
      std::vector<std::uint8_t> hello(header.begin(), header.end());
      hello.insert(hello.end(), payload.begin(), payload.end());
      co_await ServeViewer(link, first.id, std::move(hello));
      break;
    }
    case Role::Claim:
      co_await ServeClaim(link, first.ticket);
      break;
    case Role::Status: {
      std::vector<std::uint8_t> answer;
      {
        std::lock_guard lock(mutex_);
        answer = MakeStatusAnswer(hub_.hostsSharing(), hub_.connectionsCarried());
      }
      co_await WriteAll(link, asio::buffer(answer));
      break;
    }
    case Role::Unknown:
      LogLimited(kLogWarning, L"Dropping %s: first frame of type 0x%02X is not for a relay", link->peer, fields.type);
      {
        std::lock_guard lock(mutex_);
        report_.Refused(RefusalCause::FirstFrame);
      }
      break;
  }
  // A claimed link lives on in its splice, which forgets it when it ends.
  if (!link->claimed) Release(link);
}

awaitable<void> RelayServer::Refuse(LinkPtr link, RefusalCause why, std::vector<std::uint8_t> answer) {
  {
    std::lock_guard lock(mutex_);
    report_.Refused(why);
  }
  co_await WriteAll(link, asio::buffer(answer));
}

awaitable<void> RelayServer::ServeHost(LinkPtr link, FirstFrame first) {
  const std::string& id = first.id;  // nine digits: checked before
  const bool owned = (first.features & relay_feature::kOwnerSecret) != 0;
  const bool beats = (first.features & relay_feature::kHeartbeat) != 0;
  link->features = first.features;
  asio::error_code ec;
  RelayHub::Registration outcome = RelayHub::Registration::IdInUse;
  LinkPtr replaced;
  {
    std::lock_guard lock(mutex_);
    LinkId previous = 0;
    outcome = hub_.Register(id, link->id, owned ? &first.ownerSecret : nullptr, options_.clock(), &previous);
    if (outcome != RelayHub::Registration::IdInUse) controls_[link->id] = link;
    if (outcome == RelayHub::Registration::Replaced) {
      const auto found = controls_.find(previous);
      if (found != controls_.end()) replaced = found->second;
    }
  }
  if (outcome == RelayHub::Registration::IdInUse) {
    LogLimited(kLogWarning, L"Refusing registration of %s from %s: the ID is in use", id, link->peer);
    co_await Refuse(link, RefusalCause::Registration, MakeRelayRefusal("That ID is already in use on this relay."));
    co_return;
  }
  if (replaced) {
    // Its owner is here again, so the old link is one that died without the relay noticing.
    Log(kLogInfo, L"Host %s took its ID over from its older link from %s", id, replaced->peer);
    CloseSoon(replaced);
  }
  EnableKeepAlive(link->socket.native_handle());
  link->socket.set_option(asio::socket_base::send_buffer_size(kControlSendBuffer), ec);
  ec = {};
  Log(kLogInfo, L"Host %s registered from %s", id, link->peer);
  Send(link, MakeRegistered());

  // A host sends nothing more but the heartbeats it announced; anything else, or silence past the
  // heartbeat time-out, ends the link.
  asio::steady_timer life(link->strand);
  // Shared with the timer's handler, which may still be queued when this coroutine ends.
  const auto lifeEnded = std::make_shared<bool>(false);
  const auto expectLife = [&] {
    if (!beats) return;
    life.expires_after(options_.heartbeatTimeout);
    life.async_wait([link, lifeEnded](const asio::error_code& error) {
      if (error) return;
      *lifeEnded = true;
      link->Close();
    });
  };
  expectLife();
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  bool junk = false;
  for (;;) {
    if (!beats) {
      // A classic host sends nothing at all: its first byte is already too many.
      const std::size_t n =
          co_await link->socket.async_read_some(asio::buffer(header), asio::redirect_error(use_awaitable, ec));
      junk = !ec && n > 0;
      break;
    }
    co_await asio::async_read(link->socket, asio::buffer(header), asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    const FrameHeader frame = ReadFrameHeader(header.data());
    if (frame.magic != kFrameMagic || frame.type != msg::kRelayHeartbeat || frame.length != 0) {
      junk = true;
      break;
    }
    expectLife();
  }
  life.cancel();
  {
    std::lock_guard lock(mutex_);
    hub_.Unregister(id, link->id, options_.clock());
    controls_.erase(link->id);
    // The ID and its place among its address's registrations go together, not when the link's
    // last reference does.
    link->registrationHold.Reset();
  }
  if (junk) {
    LogLimited(kLogWarning, L"Dropping host %s from %s: it sent what its control link may not carry", id, link->peer);
  } else if (*lifeEnded) {
    LogLimited(kLogWarning, L"Dropping host %s from %s: no heartbeat for %lld ms", id, link->peer,
               static_cast<long long>(options_.heartbeatTimeout.count()));
  }
  Log(kLogInfo, L"Host %s went away", id);
}

awaitable<void> RelayServer::HoldAndRefuse(LinkPtr link) {
  asio::error_code ec;
  link->wake.expires_after(options_.claimTimeout);
  co_await link->wake.async_wait(asio::redirect_error(use_awaitable, ec));
  if (stopped_ || link->closed) co_return;
  co_await Refuse(link, RefusalCause::NotHere, MakeNotSharingRefusal());
}

awaitable<void> RelayServer::ServeViewer(LinkPtr link, const std::string& id, std::vector<std::uint8_t> hello) {
  LinkPtr control;
  std::uint64_t ticket = 0;
  // Each greeting is one lookup of an ID and one try of a code at the host: a source gets a few.
  const bool allowed = lookupLimiter_.Count(link->source, NowMicros()) == SourceLimiter::Verdict::kAllowed;
  if (allowed) {
    std::lock_guard lock(mutex_);
    const std::optional<LinkId> host = hub_.HostFor(id);
    const auto found = host ? controls_.find(*host) : controls_.end();
    if (found != controls_.end()) {
      control = found->second;
      // Waiting before the ticket leaves: the host may dial back on another thread at once.
      ticket = hub_.OfferTicket(link->id);
      link->hello = std::move(hello);
      waiting_[link->id] = link;
    }
  }
  if (!control) {
    if (allowed) {
      LogLimited(kLogInfo, L"Viewer %s asked for %s, which is not here", link->peer, EscapeForLog(id));
    } else {
      LogLimited(kLogWarning, L"Viewer %s asked for %s: its address asks too often", link->peer, EscapeForLog(id));
    }
    co_await HoldAndRefuse(link);
    co_return;
  }
  // The control link's queue lives on its strand. Hosts that said they read it learn where the
  // viewer is, so that they can keep each source's tries apart.
  // The text carries no zone ("%eth0"): it means nothing on the host's side of the relay.
  const std::string source = (control->features & relay_feature::kViewerSource) != 0 && link->peer != "?"
                                 ? link->peer.substr(0, std::min(link->peer.find('%'), kRelaySourceMaxBytes))
                                 : std::string();
  auto send = [](RelayServer* self, LinkPtr to, std::uint64_t number, std::string from) -> awaitable<bool> {
    co_return self->Send(to, from.empty() ? MakeTicket(number) : MakeTicket(number, from));
  };
  const bool sent = co_await RunOn(control->strand, link->strand, send(this, control, ticket, source));
  if (!sent) {
    // The host's link was just dropped: for this viewer the host is not here any more.
    {
      std::lock_guard lock(mutex_);
      hub_.Withdraw(link->id);
      waiting_.erase(link->id);
    }
    co_await Refuse(link, RefusalCause::NotHere, MakeNotSharingRefusal());
    co_return;
  }
  LogLimited(kLogInfo, L"Viewer %s waits for host %s", link->peer, id);

  if (!link->claimed) {
    asio::error_code ec;
    link->wake.expires_after(options_.claimTimeout);
    co_await link->wake.async_wait(asio::redirect_error(use_awaitable, ec));
  }
  // Whoever takes the viewer out of the waiting table has it: the claim, or this time-out.
  bool gaveUp = false;
  {
    std::lock_guard lock(mutex_);
    gaveUp = waiting_.erase(link->id) == 1 || stopped_;
    hub_.Withdraw(link->id);
  }
  if (!gaveUp) {
    link->claimed = true;  // the claiming connection carries it now
    co_return;
  }
  if (stopped_) co_return;
  LogLimited(kLogWarning, L"Viewer %s gave up: host %s did not dial back", link->peer, id);
  // The same answer, after the same time, as for an ID that is not here.
  co_await Refuse(link, RefusalCause::NotHere, MakeNotSharingRefusal());
}

awaitable<void> RelayServer::ServeClaim(LinkPtr link, std::uint64_t ticket) {
  LinkPtr viewer;
  std::vector<std::uint8_t> hello;
  {
    std::lock_guard lock(mutex_);
    const std::optional<LinkId> viewerId = hub_.Claim(ticket);
    const auto waiting = viewerId ? waiting_.find(*viewerId) : waiting_.end();
    if (waiting != waiting_.end()) {
      viewer = waiting->second;
      waiting_.erase(waiting);
      hello = std::move(viewer->hello);
    } else {
      report_.Refused(RefusalCause::UnknownTicket);
    }
  }
  if (!viewer) {
    LogLimited(kLogWarning, L"Dropping %s: ticket %llu is not known", link->peer, ticket);
    co_return;
  }
  link->claimed = true;
  auto wake = [](LinkPtr waiting) -> awaitable<bool> {
    waiting->claimed = true;
    waiting->wake.cancel();
    co_return true;
  };
  co_await RunOn(viewer->strand, link->strand, wake(viewer));

  const bool passed = co_await WriteAll(link, asio::buffer(hello));
  if (!passed) {
    // No splice will forget these two: do it here.
    Log(kLogWarning, L"Dropping %s: the greeting of %s could not be passed on", link->peer, viewer->peer);
    CloseSoon(viewer);
    {
      std::lock_guard lock(mutex_);
      links_.erase(viewer->id);
    }
    Release(link);
    co_return;
  }
  {
    std::lock_guard lock(mutex_);
    report_.SessionStarted();
  }
  LogLimited(kLogInfo, L"Carrying %s to %s (ticket %llu)", viewer->peer, link->peer, ticket);
  const Clock::rep now = Clock::now().time_since_epoch().count();
  viewer->lastTraffic = now;
  link->lastTraffic = now;
  viewer->carrying = true;
  link->carrying = true;
  // Each pump reads on its own side's strand and writes on the other's: the two sides of one
  // session may be served by two threads at once.
  asio::co_spawn(viewer->strand, Pump(viewer, link, false), asio::detached);
  asio::co_spawn(link->strand, Pump(link, viewer, true), asio::detached);
}

awaitable<void> RelayServer::Pump(LinkPtr from, LinkPtr to, bool toViewer) {
  // One bounded buffer per direction: a slow reader slows its peer instead of growing memory. The
  // bytes go from the socket into it and from it to the other socket, never copied in between. It
  // starts small and grows only while reads fill it, so a quiet session costs little.
  const std::size_t most = std::max<std::size_t>(options_.spliceBuffer, 1);
  std::vector<std::uint8_t> buffer(std::min(kFirstSpliceBuffer, most));
  asio::error_code ec;
  for (;;) {
    assert(from->strand.running_in_this_thread());
    const std::size_t n =
        co_await from->socket.async_read_some(asio::buffer(buffer), asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    from->lastTraffic = now;
    to->lastTraffic = now;
    {
      std::lock_guard lock(mutex_);
      report_.Carried(toViewer, n);
    }
    // Nothing more is read from `from` until `to` has taken all of it.
    const bool written = co_await RunOn(to->strand, from->strand, WriteAll(to, asio::buffer(buffer.data(), n)));
    if (!written) break;
    if (n == buffer.size() && buffer.size() < most) {
      buffer.resize(std::min(buffer.size() * 2, most));
    } else if (n < buffer.size() / 8 && buffer.size() > kFirstSpliceBuffer) {
      buffer = std::vector<std::uint8_t>(std::max(buffer.size() / 4, kFirstSpliceBuffer));
    }
  }
  CloseSoon(to);
  Release(from);  // the other direction's pump forgets `to`
  if (toViewer) {
    // One of the two pumps tells the report that the session ended.
    std::lock_guard lock(mutex_);
    report_.SessionEnded();
  }
}

bool RelayServer::Send(const LinkPtr& link, std::vector<std::uint8_t> frame) {
  assert(link->strand.running_in_this_thread());
  if (link->closed) return false;
  if (link->queuedBytes + frame.size() > options_.maxQueuedBytes) {
    Log(kLogWarning, L"Dropping %s: %zu bytes wait to be sent to it and it does not read", link->peer,
        link->queuedBytes);
    link->Close();
    return false;
  }
  link->queuedBytes += frame.size();
  link->outgoing.push_back(std::move(frame));
  if (!link->writing) {
    link->writing = true;
    asio::co_spawn(link->strand, WriteQueued(link), asio::detached);
  }
  return true;
}

awaitable<void> RelayServer::WriteQueued(LinkPtr link) {
  bool ok = true;
  while (ok && !link->outgoing.empty()) {
    ok = co_await WriteAll(link, asio::buffer(link->outgoing.front()));
    link->queuedBytes -= link->outgoing.front().size();
    link->outgoing.pop_front();
  }
  link->writing = false;
  if (!ok) {
    link->Close();
    link->outgoing.clear();
    link->queuedBytes = 0;
  }
}

awaitable<bool> RelayServer::WriteAll(LinkPtr link, asio::const_buffer data) {
  assert(link->strand.running_in_this_thread());
  asio::error_code ec;
  link->lastWriteProgress = Clock::now().time_since_epoch().count();
  link->writePending = true;
  while (data.size() > 0) {
    const std::size_t n = co_await link->socket.async_write_some(data, asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    data += n;
    link->lastWriteProgress = Clock::now().time_since_epoch().count();
  }
  link->writePending = false;
  co_return !ec;
}

awaitable<void> RelayServer::Watch() {
  // A peer that stops reading holds its writer (and, in a splice, the other side) forever: TCP
  // never gives up on a peer that still acknowledges but keeps its window shut.
  const auto period = std::clamp<Clock::duration>(std::min(options_.writeStallTimeout, options_.idleSessionTimeout) / 4,
                                                  std::chrono::milliseconds(10), std::chrono::seconds(1));
  while (!stopped_) {
    asio::error_code ec;
    watch_.expires_after(period);
    co_await watch_.async_wait(asio::redirect_error(use_awaitable, ec));
    if (stopped_) break;
    const Clock::time_point now = Clock::now();
    std::vector<LinkPtr> links;
    std::optional<std::wstring> line;
    {
      std::lock_guard lock(mutex_);
      links.reserve(links_.size());
      for (const auto& [id, weak] : links_) {
        if (LinkPtr link = weak.lock()) links.push_back(std::move(link));
      }
      line = report_.LineAt(options_.reportClock(), hub_.hostsSharing(), open_->load());
      hub_.ForgetExpired(options_.clock());
    }
    LogSuppressedSummaries();
    if (line) Log(kLogInfo, L"%s", *line);
    for (const LinkPtr& link : links) {
      if (link->closed || !link->carrying) continue;
      const Clock::time_point last{Clock::duration(link->lastTraffic.load())};
      if (now - last < options_.idleSessionTimeout) continue;
      LogLimited(kLogInfo, L"Letting %s go: its session moved nothing for %lld s", link->peer,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - last).count()));
      CloseSoon(link);  // its pump ends and closes the other side
    }
    for (const LinkPtr& link : links) {
      if (link->closed || !link->writePending) continue;
      const Clock::time_point since{Clock::duration(link->lastWriteProgress.load())};
      const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
      if (stalled < options_.writeStallTimeout) continue;
      Log(kLogWarning, L"Dropping %s: it has taken nothing it was sent for %lld ms", link->peer,
          static_cast<long long>(stalled.count()));
      CloseSoon(link);  // its writer wakes with an error and winds the connection down
    }
  }
}

void RelayServer::Release(const LinkPtr& link) {
  link->Close();
  std::lock_guard lock(mutex_);
  links_.erase(link->id);
}

}  // namespace tvx::relay
