// tavrix-cli bench relay: a session carried by the relay against the same session direct, and
// what the relay costs per 1,000 idle registered hosts and per 100 active sessions. The relay runs
// in this process on 127.0.0.1; its CPU is its own thread's, its memory the growth of the process.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_text.h"
#include "commands.h"
#include "foundation/log.h"
#include "foundation/thread_cpu.h"
#include "net/connection.h"
#include "net/dial.h"
#include "net/listener.h"
#include "net/picture_messages.h"
#include "net/relay_messages.h"
#include "net/socket_api.h"
#include "process_usage.h"
#include "relay_server.h"
#include "relay_stream_load.h"

namespace tvx::cli {
namespace {

// Printed to stdout for --help and to stderr, with exit code 2, for any unknown argument, for a
// value option given as the last argument, or for a value that fails its range check.
constexpr const char* kUsage =
    "usage: tavrix-cli bench relay [--mib N] [--hosts N] [--sessions N] [--seconds N]\n"
    "                              [--streams N] [--fps N] [--frame-kib N] [--load-threads N] [--streams-only]\n"
    "Runs a relay in this process on 127.0.0.1 and prints:\n"
    "  throughput of N MiB (default 256) host to viewer, through the relay and direct;\n"
    "  memory and relay CPU with N idle registered hosts (default 1000), scaled per 1,000;\n"
    "  memory and relay CPU with N sessions (default 100) all sending for N seconds (default 3);\n"
    "  for a relay on 1, 2 and one-per-core threads: N sessions (default 100) each streaming N KiB\n"
    "  pictures (default 64) N times a second (default 30): Mbit/s carried, relay CPU per Gbit/s and\n"
    "  the latency per frame (median, p99) against the same sessions direct; then the same sessions\n"
    "  sending as fast as they can, for what the relay carries at most. The load runs on N threads\n"
    "  of its own (default 1) in this process, on the same cores.\n";

using Clock = std::chrono::steady_clock;
// One frame is exactly 1 MiB, so --mib N sends N frames, and Throughput's factor 1.048576 turns
// those MiB into decimal megabytes.
constexpr std::uint32_t kFrameBytes = 1 << 20;

class InProcessRelay {
 public:
  // The members are declared with io_ before server_ and threads_, so the context exists before
  // the server is built on it. The server is started before any thread calls run().
  explicit InProcessRelay(int threads = 1) : io_(threads) {
    relay::RelayOptions options;
    options.bind = "127.0.0.1";
    options.port = 0;
    server_ = std::make_unique<relay::RelayServer>(io_, options);
    std::string error;
    ok_ = server_->Start(&error);
    if (!ok_) std::fprintf(stderr, "bench relay: %s\n", error.c_str());
    for (int i = 0; i < threads; ++i) {
      // ThreadCpuCharge wraps the whole of io_.run(), so every handler the relay runs on this
      // thread adds to cpu_.
      threads_.emplace_back([this] {
        ThreadCpuCharge charge(&cpu_);
        io_.run();
      });
    }
  }
  // Stop is posted to run on a relay thread. Each join then waits for that thread's io_.run() to
  // return.
  ~InProcessRelay() {
    asio::post(io_, [this] { server_->Stop(); });
    for (std::thread& thread : threads_) thread.join();
  }
  bool ok() const { return ok_; }
  // Reads the server's port, which is the one the system chose because the options ask for port 0.
  std::uint16_t port() const { return server_->port(); }
  // CPU time of the relay's threads so far.
  std::int64_t CpuMicros() const { return cpu_.TotalMicros(); }

 private:
  asio::io_context io_;
  ThreadCpuAccount cpu_;
  std::unique_ptr<relay::RelayServer> server_;
  std::vector<std::thread> threads_;
  bool ok_ = false;
};

// Sends one frame with flags 0. The payload size is narrowed to 32 bits.
bool Send(Connection& c, std::uint16_t type, const Bytes& payload) {
  return c.SendFrame(type, 0, payload.data(), static_cast<std::uint32_t>(payload.size()));
}

// After dialling (timeout 4000), a receive timeout of 10000 is set, so a ReceiveFrame on a stalled
// relay fails instead of blocking the benchmark forever.
bool Open(Connection& c, std::uint16_t port) {
  std::wstring error;
  if (!Dial(c, L"127.0.0.1", port, 4000, error)) return false;
  c.SetReceiveTimeout(10000);
  return true;
}

// Each step runs only if the one before it succeeded. The host counts as registered only when the
// first frame back is kRelayRegistered. The control connection stays open, because the relay later
// sends session tickets down it.
bool Register(Connection& control, std::uint16_t port, const std::string& id) {
  RelayRegistration registration;
  registration.relayId = id;
  registration.computerName = "BENCH";
  FrameHeader header;
  Bytes answer;
  return Open(control, port) && Send(control, msg::kRelayRegistration, Encode(registration)) &&
         control.ReceiveFrame(header, answer) && header.type == msg::kRelayRegistered;
}

// A viewer channel to `id` and the host's claimed dial-back for it, joined by the relay.
bool OpenSession(std::uint16_t port, Connection& control, const std::string& id, Connection& viewer,
                 Connection& host) {
  // The viewer dials and sends Hello naming `id`. The relay then hands a ticket to the host over
  // `control`, and the host dials a second connection and claims that ticket. Seeing the viewer's
  // Hello arrive on the host connection shows the relay has joined the two. `control` must already
  // be registered under the same `id`.
  Hello hello;
  hello.relayId = id;
  FrameHeader header;
  Bytes payload;
  RelayTicket ticket;
  return Open(viewer, port) && Send(viewer, msg::kHello, Encode(hello)) && control.ReceiveFrame(header, payload) &&
         header.type == msg::kRelayTicket && Decode(payload, ticket) && Open(host, port) &&
         Send(host, msg::kRelayTicketClaim, Encode(ticket)) && host.ReceiveFrame(header, payload) &&
         header.type == msg::kHello;
}

// MB/s of `mib` 1 MiB frames from `from` to `to`.
double Throughput(Connection& from, Connection& to, int mib) {
  // One buffer of 0x5A bytes is reused for every frame.
  const Bytes frame(kFrameBytes, 0x5A);
  const auto start = Clock::now();
  // Sending runs on its own thread while this thread receives. If one thread did both, a send
  // could block once the socket buffers filled with nobody reading.
  std::thread sender([&] {
    for (int i = 0; i < mib; ++i) {
      if (!from.SendFrame(msg::kTileFrame, 0, frame.data(), kFrameBytes)) return;
    }
  });
  FrameHeader header;
  Bytes payload;
  int received = 0;
  while (received < mib && to.ReceiveFrame(header, payload)) ++received;
  sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // For example, 256 MiB in 2 s gives 256 × 1.048576 / 2 ≈ 134.2 MB/s. If any frame did not
  // arrive, the result is 0.
  return received == mib ? mib * 1.048576 / seconds : 0.0;
}

// The same transfer with no relay. A listener on a free loopback port accepts on a helper thread
// while this thread dials it, and then the accepted side sends to the dialed side.
double DirectThroughput(int mib) {
  Listener listener;
  std::wstring error;
  if (!Listen(listener, 0, error)) return 0.0;
  Connection accepted;
  std::thread acceptor([&] {
    sock::Handle socket = sock::kInvalid;
    std::wstring address;
    if (listener.Accept(socket, address) == Listener::AcceptResult::kAccepted) accepted.Attach(socket);
  });
  Connection dialed;
  const bool ok = Open(dialed, listener.Port());
  // The acceptor writes `accepted`, so the join must come before `accepted` is checked or used.
  acceptor.join();
  if (!ok || !accepted.IsOpen()) return 0.0;
  accepted.TuneSocket();
  return Throughput(accepted, dialed, mib);
}

// Binary mebibytes, used for the resident-memory growth.
double MiB(std::uint64_t bytes) { return bytes / 1048576.0; }

// Decimal megabits per second. For example, 75,000,000 bytes over 3 s is 200 Mbit/s. It gives 0
// when the load measured no time.
double Mbits(const StreamResult& result) { return result.seconds > 0 ? result.bytes * 8 / 1e6 / result.seconds : 0; }

// One relay on `threads` threads carrying the load; its CPU is sampled over the measured span.
struct RelayedRun {
  StreamResult streams;
  double cpuSeconds = 0;  // relay CPU per second of the span
};

// Each run builds a fresh relay, so its CPU count holds only this run's traffic. The load's
// measure hooks sample the CPU at the start and end of the measured span, which leaves out
// connecting and tearing down.
RelayedRun RunRelayed(int threads, StreamLoad load) {
  RelayedRun run;
  InProcessRelay relay(threads);
  if (!relay.ok()) {
    run.streams.error = "the relay did not start";
    return run;
  }
  std::int64_t cpu0 = 0, cpu1 = 0;
  load.onMeasureStart = [&] { cpu0 = relay.CpuMicros(); };
  load.onMeasureEnd = [&] { cpu1 = relay.CpuMicros(); };
  run.streams = RunRelayedStreams(relay.port(), load);
  // The average number of cores the relay kept busy. For example, 1,500,000 µs of CPU over a 3 s
  // span gives 0.5.
  if (run.streams.seconds > 0) run.cpuSeconds = (cpu1 - cpu0) / 1e6 / run.streams.seconds;
  return run;
}

// Prints one relayed run against the direct one.
void PrintStreams(const char* label, int threads, const RelayedRun& run, const StreamResult& direct) {
  const double mbits = Mbits(run.streams);
  const double median = Percentile(run.streams.latencyMs, 0.5), p99 = Percentile(run.streams.latencyMs, 0.99);
  const double directMedian = Percentile(direct.latencyMs, 0.5), directP99 = Percentile(direct.latencyMs, 0.99);
  // Cores per Gbit/s is cpuSeconds / (mbits / 1000). For example, 0.5 cores at 400 Mbit/s gives
  // 1.25. The singular is padded with a space so "thread " lines up with "threads".
  std::printf("%-7s %d thread%s %9.1f Mbit/s carried   relay CPU %.2f cores = %.2f cores per Gbit/s", label, threads,
              threads == 1 ? " " : "s", mbits, run.cpuSeconds, mbits > 0 ? run.cpuSeconds / (mbits / 1000) : 0.0);
  // The flood rows are given an empty StreamResult, so latency is printed only for the steady
  // rows, which have a direct run to compare against.
  if (!direct.latencyMs.empty()) {
    std::printf("   latency median %.2f ms p99 %.2f ms (added %+.2f / %+.2f ms)", median, p99, median - directMedian,
                p99 - directP99);
  }
  std::printf("\n");
}

}  // namespace

int RunBenchRelay(const Args& args) {
  // ParseNumber enforces the bounds. Every caller's upper bound is at most 100000, so the
  // narrowing to int cannot overflow.
  const auto Count = [](const std::string& text, long long low, long long high, int& out) {
    long long value = 0;
    if (!ParseNumber(text, low, high, value)) return false;
    out = static_cast<int>(value);
    return true;
  };
  int mib = 256, hosts = 1000, sessions = 100, seconds = 3;
  int streams = 100, fps = 30, frameKib = 64, loadThreads = 1;
  bool streamsOnly = false;
  // A value option takes the next argument through ++i. The same option as the last argument has
  // no value, falls through to the usage error, and exits with 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    // Help wins at once and exits with 0, even if arguments after it are wrong.
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args[i] == "--mib" && hasValue) {
      ok = Count(args[++i], 1, 65536, mib);
    } else if (args[i] == "--hosts" && hasValue) {
      ok = Count(args[++i], 1, 100000, hosts);
    } else if (args[i] == "--sessions" && hasValue) {
      ok = Count(args[++i], 1, 2000, sessions);
    } else if (args[i] == "--seconds" && hasValue) {
      ok = Count(args[++i], 1, 600, seconds);
    } else if (args[i] == "--streams" && hasValue) {
      ok = Count(args[++i], 1, 2000, streams);
    } else if (args[i] == "--fps" && hasValue) {
      ok = Count(args[++i], 1, 1000, fps);
    } else if (args[i] == "--frame-kib" && hasValue) {
      ok = Count(args[++i], 1, 8192, frameKib);
    } else if (args[i] == "--load-threads" && hasValue) {
      ok = Count(args[++i], 1, 64, loadThreads);
    } else if (args[i] == "--streams-only") {
      streamsOnly = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  SetLogToDebugOutput(false);
  // Both ends of every link live in this process. For example, 1,000 idle hosts already hold 2,000
  // open sockets.
  RaiseOpenFileLimit();
  // This object is kept alive to the end of the function, so the sockets below stay within its
  // lifetime.
  sock::NetworkInit network;
  if (!network.ok()) return 1;
  // Sections 1 to 3 share this one relay. Section 4 builds its own relays per thread count.
  if (!streamsOnly) {
    InProcessRelay relay;
    if (!relay.ok()) return 1;

    // 1. One session's throughput, through the relay and direct.
    {
      Connection control, viewer, host;
      // Register and OpenSession must name the same id, because the viewer's Hello is routed to
      // the host registered under it.
      if (!Register(control, relay.port(), "100000000") ||
          !OpenSession(relay.port(), control, "100000000", viewer, host)) {
        std::fprintf(stderr, "bench relay: could not open a session through the relay\n");
        return 1;
      }
      // Measured host to viewer, the same direction the direct run measures.
      const double relayed = Throughput(host, viewer, mib);
      const double direct = DirectThroughput(mib);
      std::printf("throughput  %d MiB host to viewer:  relayed %8.1f MB/s   direct %8.1f MB/s  (%.0f%%)\n", mib,
                  relayed, direct, direct > 0 ? 100.0 * relayed / direct : 0.0);
    }

    // 2. Idle registered hosts.
    std::vector<std::unique_ptr<Connection>> controls;
    {
      // Client and relay share this process, so the growth covers both ends of every link. If
      // memory shrank, the growth is clamped to 0.
      const std::uint64_t before = ResidentBytes();
      for (int i = 0; i < hosts; ++i) {
        auto control = std::make_unique<Connection>();
        // The ids 200000000 + i are distinct from each other and from the ids used in sections 1
        // and 3.
        if (!Register(*control, relay.port(), std::to_string(200000000 + i))) {
          std::fprintf(stderr, "bench relay: host %d could not register (open-file limit?)\n", i);
          return 1;
        }
        controls.push_back(std::move(control));
      }
      const std::uint64_t after = ResidentBytes();
      const std::int64_t cpu0 = relay.CpuMicros();
      std::this_thread::sleep_for(std::chrono::seconds(2));
      const std::int64_t cpu1 = relay.CpuMicros();
      const double perThousand = 1000.0 / hosts;
      // The CPU was sampled over the 2 s sleep, so micros / 2000 gives ms per second. For example,
      // 3,000 µs gives 1.5 ms/s. With 500 hosts, perThousand is 2 and doubles both figures.
      std::printf("idle hosts  %d registered:  +%.2f MiB resident (%.2f MiB per 1,000, both ends of each link)\n"
                  "                             relay CPU %.3f ms per second (%.3f ms/s per 1,000)\n",
                  hosts, MiB(after > before ? after - before : 0),
                  MiB(after > before ? after - before : 0) * perThousand, (cpu1 - cpu0) / 2000.0,
                  (cpu1 - cpu0) / 2000.0 * perThousand);
    }

    // 3. Active sessions, all sending at once.
    {
      Connection control;
      // A separate host id takes this section's sessions, and all their tickets come down this one
      // control connection.
      if (!Register(control, relay.port(), "999999999")) return 1;
      std::vector<std::unique_ptr<Connection>> viewers, hostsSide;
      const std::uint64_t before = ResidentBytes();
      for (int i = 0; i < sessions; ++i) {
        auto viewer = std::make_unique<Connection>();
        auto host = std::make_unique<Connection>();
        // OpenSession waits for each session's ticket before the next viewer dials, so tickets on
        // the shared control connection cannot be matched to the wrong session.
        if (!OpenSession(relay.port(), control, "999999999", *viewer, *host)) {
          std::fprintf(stderr, "bench relay: session %d could not open\n", i);
          return 1;
        }
        viewers.push_back(std::move(viewer));
        hostsSide.push_back(std::move(host));
      }
      std::atomic<bool> stop{false};
      std::atomic<std::uint64_t> moved{0};
      std::vector<std::thread> threads;
      // One 64 KiB buffer, shared read-only by every sender thread.
      const Bytes frame(64 * 1024, 0x33);
      for (int i = 0; i < sessions; ++i) {
        // Each session gets two threads: one sending as fast as it can until `stop` is set or a
        // send fails, and one adding up the bytes that reach the viewer.
        threads.emplace_back([&, i] {
          while (!stop.load() &&
                 hostsSide[i]->SendFrame(msg::kTileFrame, 0, frame.data(), static_cast<std::uint32_t>(frame.size()))) {
          }
        });
        threads.emplace_back([&, i] {
          FrameHeader header;
          Bytes payload;
          while (viewers[i]->ReceiveFrame(header, payload)) moved += payload.size();
        });
      }
      const std::int64_t cpu0 = relay.CpuMicros();
      // The byte and CPU baselines are taken after the threads start, so only traffic inside the
      // sleep counts toward MB/s and CPU.
      const std::uint64_t moved0 = moved.load();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      const std::int64_t cpu1 = relay.CpuMicros();
      const std::uint64_t moved1 = moved.load();
      // Memory is read while every session is still open and busy.
      const std::uint64_t after = ResidentBytes();
      stop.store(true);
      // Shutting down both ends makes the blocked sends and receives fail so every loop ends. The
      // receivers never look at `stop` and would otherwise wait in ReceiveFrame.
      for (auto& c : hostsSide) c->Shutdown();
      for (auto& c : viewers) c->Shutdown();
      for (std::thread& t : threads) t.join();
      const double perHundred = 100.0 / sessions;
      // Decimal MB/s, bytes / 1e6 / seconds, over the span only.
      const double mbps = (moved1 - moved0) / 1e6 / seconds;
      std::printf("sessions    %d active:  +%.2f MiB resident (%.2f MiB per 100, both ends of each session)\n"
                  "                        %.1f MB/s carried, relay CPU %.1f ms per second (%.1f ms/s per 100)\n",
                  sessions, MiB(after > before ? after - before : 0),
                  MiB(after > before ? after - before : 0) * perHundred, mbps, (cpu1 - cpu0) / 1000.0 / seconds,
                  (cpu1 - cpu0) / 1000.0 / seconds * perHundred);
    }
    // The idle hosts' control connections are kept open through section 3, so the active sessions
    // run with those hosts still registered. They are closed only here.
    for (auto& c : controls) c->Close();
  }

  // 4. Many steady picture streams at once, on 1, 2 and one-per-core relay threads.
  {
    StreamLoad load;
    load.sessions = streams;
    load.framesPerSecond = fps;
    load.frameBytes = static_cast<std::uint32_t>(frameKib) * 1024;
    load.threads = loadThreads;
    // The direct run comes first. It is the latency baseline each steady relayed row is compared
    // against, and a failure there stops the benchmark.
    const StreamResult direct = RunDirectStreams(load);
    if (!direct.ok) {
      std::fprintf(stderr, "bench relay: %s\n", direct.error.c_str());
      return 1;
    }
    // Offered load is streams × KiB × 1024 × fps × 8 / 1e6. With the defaults, 100 × 65,536 × 30 ×
    // 8 / 1e6 ≈ 1572.9 Mbit/s.
    std::printf("streams %d sessions x %d KiB x %d/s (%.1f Mbit/s offered), load on %d thread%s of its own:\n",
                streams, frameKib, fps, streams * frameKib * 1024.0 * fps * 8 / 1e6, loadThreads,
                loadThreads == 1 ? "" : "s");
    std::printf("direct            %9.1f Mbit/s carried   latency median %.2f ms p99 %.2f ms\n", Mbits(direct),
                Percentile(direct.latencyMs, 0.5), Percentile(direct.latencyMs, 0.99));
    // hardware_concurrency may report 0, so the count is raised to at least 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threadCounts = {1, 2};
    // The per-core count is added only above 2, so it never repeats the 1 or 2 rows.
    if (cores > 2) threadCounts.push_back(cores);
    StreamLoad flood = load;
    // The flood copy is the same load with 0 frames per second, which the usage describes as
    // sending as fast as they can.
    flood.framesPerSecond = 0;
    for (int threads : threadCounts) {
      const RelayedRun steady = RunRelayed(threads, load);
      if (!steady.streams.ok) {
        std::fprintf(stderr, "bench relay: %s\n", steady.streams.error.c_str());
        return 1;
      }
      PrintStreams("steady", threads, steady, direct);
      const RelayedRun most = RunRelayed(threads, flood);
      if (!most.streams.ok) {
        std::fprintf(stderr, "bench relay: %s\n", most.streams.error.c_str());
        return 1;
      }
      PrintStreams("flood", threads, most, StreamResult{});
    }
  }
  return 0;
}

}  // namespace tvx::cli
