// tavrix-relay's server: event-driven, on as many threads as run its io_context.
//
// Every connection has a strand of its own: its socket, timers and queue are touched only there,
// so a session's two sides may sit on different threads. What connections share (the hub, the
// tables of links and the report) sits behind one mutex, held only for bookkeeping, never across
// a wait.
//
// A connection's first frame decides its role: a host registering its ID (control link), a viewer
// asking for a host by ID (held until the host claims its ticket), a host dialing back to claim a
// ticket (then spliced to the waiting viewer), or a status probe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio.hpp>

#include "net/source_limiter.h"
#include "relay_first_frame.h"
#include "relay_hub.h"
#include "relay_report.h"

namespace tvx::relay {

struct RelayOptions {
  std::string bind;  // empty: every address, IPv4 and IPv6
  std::uint16_t port = 7788;
  std::size_t maxConnections = 20000;
  std::chrono::milliseconds firstFrameTimeout{10000};
  std::chrono::milliseconds claimTimeout{30000};
  // The most a carried session holds per direction; the buffer grows to it only while data
  // pours in and shrinks back when it trickles.
  std::size_t spliceBuffer = 64 * 1024;
  // A carried session that moves nothing either way for this long is let go.
  std::chrono::milliseconds idleSessionTimeout{10 * 60 * 1000};
  // A host that announced heartbeats and sends none for this long is taken for dead.
  std::chrono::milliseconds heartbeatTimeout{90000};
  // Per source address (an IPv6 /64 counts as one): connections held at once and how fast new
  // ones may come; IDs registered at once and how fast; viewer greetings (ID lookups, each a try
  // of a code at the host) a minute.
  SourceLimiter::Rules connectionsPerSource{64, 128, 600, 16384};
  SourceLimiter::Rules registrationsPerSource{8, 8, 6, 16384};
  SourceLimiter::Rules lookupsPerSource{0, 20, 20, 16384};
  // Once this share (percent) of maxConnections is in use, a source holding fewConnections or
  // more gets no more: the rest is kept for sources that hold few.
  unsigned crowdedPercent = 75;
  std::uint32_t fewConnections = 4;
  // How long an owned ID is kept for its host after the link drops, and how many are kept.
  RelayHub::Rules ownership;
  // The clock of the per-source rules and of kept IDs (tests step it by hand).
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  // What the relay holds for one connection that does not read what it is sent (the tickets for a
  // host's control link); a connection that lets more pile up is dropped.
  std::size_t maxQueuedBytes = 64 * 1024;
  // A connection that takes none of what is being written to it for this long is dropped.
  std::chrono::milliseconds writeStallTimeout{60000};
  // When set, asked each time a connection has arrived to be accepted: an error it returns is
  // taken as that accept's result and the connection is held back for the next try, as when the
  // process is out of descriptors. Tests stand in for such a process with it.
  std::function<asio::error_code()> acceptGate;
  // The clock of the minute line (tests step it by hand) and the time between two lines.
  std::function<std::chrono::steady_clock::time_point()> reportClock = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::duration reportInterval = RelayReport::kInterval;
};

class RelayServer {
 public:
  // Any number of threads may run `io`; the server makes its strands on it.
  RelayServer(asio::io_context& io, RelayOptions options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Binds and starts accepting; false with a readable error when the port cannot be had.
  bool Start(std::string* error);
  // Closes the listener and every connection; the io_context then runs out of work. Any thread.
  void Stop();
  // The port actually bound (useful when started on port 0).
  std::uint16_t port() const { return port_; }

  std::uint32_t hostsSharing() const;
  std::uint32_t connectionsCarried() const;
  std::size_t keptIds() const;
  std::size_t openConnections() const { return open_->load(); }
  // Connections in the relay's own table; the same as openConnections() once every connection
  // that ended has been forgotten.
  std::size_t trackedConnections() const;
  // The connection limit in force: the one asked for, lowered to what the process can hold.
  std::size_t maxConnections() const { return options_.maxConnections; }

 private:
  struct Link;
  struct Listening;
  using LinkPtr = std::shared_ptr<Link>;
  using Strand = asio::strand<asio::io_context::executor_type>;

  asio::awaitable<void> AcceptLoop(Listening& listening);
  // Drops stalled writers and writes the minute line.
  asio::awaitable<void> Watch();
  asio::awaitable<void> Serve(LinkPtr link);
  asio::awaitable<void> ServeHost(LinkPtr link, FirstFrame first);
  // Holds a viewer that will not be carried for as long as one whose host never dials back, then
  // gives it the same refusal: nothing tells a known ID from an unknown one.
  asio::awaitable<void> HoldAndRefuse(LinkPtr link);
  // Microseconds on options_.clock, for the per-source rules.
  std::int64_t NowMicros() const;
  asio::awaitable<void> ServeViewer(LinkPtr link, const std::string& id, std::vector<std::uint8_t> hello);
  asio::awaitable<void> Refuse(LinkPtr link, RefusalCause why, std::vector<std::uint8_t> answer);
  asio::awaitable<void> ServeClaim(LinkPtr link, std::uint64_t ticket);
  asio::awaitable<void> Pump(LinkPtr from, LinkPtr to, bool toViewer);
  // Queues a frame for the link's one writer; false (and the link closed) when the link is closed
  // or would hold more than maxQueuedBytes. On the link's strand.
  bool Send(const LinkPtr& link, std::vector<std::uint8_t> frame);
  asio::awaitable<void> WriteQueued(LinkPtr link);
  // Writes all of `data`, marking the link's progress for Watch; false when the write failed. On
  // the link's strand.
  asio::awaitable<bool> WriteAll(LinkPtr link, asio::const_buffer data);
  // Closes the link on its own strand, from any strand.
  static void CloseSoon(const LinkPtr& link);
  // Closes the link and forgets it. On the link's strand.
  void Release(const LinkPtr& link);

  asio::io_context& io_;
  RelayOptions options_;
  std::vector<std::unique_ptr<Listening>> listeners_;
  Strand watchStrand_;
  asio::steady_timer watch_;
  std::uint16_t port_ = 0;
  std::shared_ptr<std::atomic<std::size_t>> open_;
  // Shared with the links, whose holds may outlive the server by a moment.
  std::shared_ptr<SourceLimiter> connectionLimiter_;
  std::shared_ptr<SourceLimiter> registrationLimiter_;
  SourceLimiter lookupLimiter_;
  std::atomic<bool> stopped_{false};

  mutable std::mutex mutex_;  // guards everything below
  RelayHub hub_;
  RelayReport report_;
  LinkId nextLink_ = 1;
  std::map<LinkId, std::weak_ptr<Link>> links_;
  std::map<LinkId, LinkPtr> controls_;
  std::map<LinkId, LinkPtr> waiting_;
};

}  // namespace tvx::relay
