/*
 * Drives a picture-stream load over pairs of loopback TCP sockets and measures throughput and
 * per-frame latency. RunRelayedStreams joins each host and viewer socket through the relay's
 * registration, hello and ticket exchange with blocking calls, and RunDirectStreams joins them
 * through a local acceptor. Both then hand the sessions to Run. Run spawns one sending and one
 * receiving coroutine per session on one io_context, runs it on the load's threads until the
 * window closes, and sums what each Session gathered. Each frame carries its send time in its
 * first 8 payload bytes, and the receiver compares that stamp with its own clock.
 */
#include "relay_stream_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

#include "net/connection.h"
#include "net/message_types.h"
#include "net/picture_messages.h"
#include "net/relay_messages.h"

namespace tvx::cli {
namespace {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// One host-to-viewer pair. Only its receiving coroutine writes bytes and latencyMs, and Run reads
// them after every thread has joined.
struct Session {
  explicit Session(asio::io_context& io) : host(io), viewer(io) {}
  tcp::socket host;    // sends the pictures
  tcp::socket viewer;  // receives them
  std::uint64_t bytes = 0;
  std::vector<double> latencyMs;
};

// Each coroutine gets its own copy. Only frames that arrive between start and end are counted.
struct Window {
  Clock::time_point start;  // measuring starts
  Clock::time_point end;    // measuring ends; senders stop
};

// Blocking frame exchange for setting the sessions up (before the load runs).
void WriteFrame(tcp::socket& socket, std::uint16_t type, const Bytes& payload) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  // Flags are 0 and the length is the payload size. Header and payload go out together in one
  // gather write.
  WriteFrameHeader(FrameHeader{kFrameMagic, type, 0, static_cast<std::uint32_t>(payload.size())}, header.data());
  const std::array<asio::const_buffer, 2> buffers = {asio::buffer(header), asio::buffer(payload)};
  asio::write(socket, buffers);
}

FrameHeader ReadFrame(tcp::socket& socket, Bytes& payload) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  asio::read(socket, asio::buffer(header));
  const FrameHeader fields = ReadFrameHeader(header.data());
  // A wrong magic or a length above kFrameCap throws, and RunRelayedStreams turns that into a
  // failed result naming the session.
  if (fields.magic != kFrameMagic || fields.length > kFrameCap) throw std::runtime_error("not a frame");
  payload.resize(fields.length);
  asio::read(socket, asio::buffer(payload));
  return fields;
}

tcp::endpoint Loopback(std::uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

awaitable<void> SendPictures(Session& session, const StreamLoad& load, Window window, int index) {
  // One buffer is reused for every frame. The header is written once and the payload is filled
  // with 0x5A, of which only the first 8 bytes change per send.
  Bytes frame(kFrameHeaderSize + load.frameBytes, 0x5A);
  WriteFrameHeader(FrameHeader{kFrameMagic, msg::kTileFrame, 0, load.frameBytes}, frame.data());
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Per-session period, e.g. 30 fps gives 1 s / 30 ≈ 33.3 ms. With 0 fps the period is zero and
  // frames go back to back without waiting. The start offset below spreads the sessions, e.g. with
  // 100 sessions, session 50 first sends about 16.7 ms in.
  const Clock::duration period =
      load.framesPerSecond > 0 ? Clock::duration(std::chrono::seconds(1)) / load.framesPerSecond : Clock::duration(0);
  // Sessions start spread over one period, as real ones would be.
  Clock::time_point next = Clock::now() + period * index / std::max(load.sessions, 1);
  asio::error_code ec;
  // Sending stops at the window's end. Frames sent during warm-up keep the path busy, but the
  // receiver does not count them.
  while (Clock::now() < window.end) {
    if (period.count() > 0) {
      timer.expires_at(next);
      co_await timer.async_wait(asio::redirect_error(use_awaitable, ec));
      next += period;  // a frame that is late is sent at once: the stream catches up
    }
    // The stamp is the steady clock's tick count. ReceivePictures rebuilds a time_point from it,
    // which holds because sender and receiver share one process and one clock.
    const std::int64_t stamp = Clock::now().time_since_epoch().count();
    std::memcpy(frame.data() + kFrameHeaderSize, &stamp, sizeof stamp);
    co_await asio::async_write(session.host, asio::buffer(frame), asio::redirect_error(use_awaitable, ec));
    // A failed write ends this sender quietly; nothing is reported.
    if (ec) co_return;
  }
}

awaitable<void> ReceivePictures(Session& session, Window window) {
  std::array<std::uint8_t, kFrameHeaderSize> header{};
  Bytes payload;
  asio::error_code ec;
  // Reads until a read fails or a frame is malformed. There is no exit at the window's end, so the
  // loop stops only when the io_context no longer resumes it.
  for (;;) {
    co_await asio::async_read(session.viewer, asio::buffer(header), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    const FrameHeader fields = ReadFrameHeader(header.data());
    // A frame shorter than the 8-byte stamp, or longer than kFrameCap, ends the receiver instead
    // of being read.
    if (fields.magic != kFrameMagic || fields.length < 8 || fields.length > kFrameCap) co_return;
    payload.resize(fields.length);
    co_await asio::async_read(session.viewer, asio::buffer(payload), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    const Clock::time_point now = Clock::now();
    // Frames outside the window are still read in full and then dropped, so warm-up traffic keeps
    // draining.
    if (now < window.start || now >= window.end) continue;
    std::int64_t stamp = 0;
    std::memcpy(&stamp, payload.data(), sizeof stamp);
    // Counts the header as well as the payload, matching StreamResult::bytes.
    session.bytes += kFrameHeaderSize + fields.length;
    const Clock::time_point sent{Clock::duration(stamp)};
    // Latency runs from the sender's stamp to the moment the whole payload had been read.
    session.latencyMs.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
  }
}

// Runs the load on sessions already set up, and gathers what the viewers received.
StreamResult Run(asio::io_context& io, std::vector<std::unique_ptr<Session>>& sessions, const StreamLoad& load) {
  const Clock::time_point begin = Clock::now();
  // Measuring starts after the warm-up. With the defaults it runs from 1 s to 4 s after begin.
  const Window window{begin + load.warmUp, begin + load.warmUp + load.measure};
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    Session* session = sessions[i].get();
    asio::co_spawn(io, SendPictures(*session, load, window, static_cast<int>(i)), asio::detached);
    asio::co_spawn(io, ReceivePictures(*session, window), asio::detached);
  }
  std::vector<std::thread> threads;
  // Each run thread runs for the whole span plus 100 ms, e.g. 4,100 ms with the defaults, so
  // frames late at the window's end can still drain.
  const auto span =
      std::chrono::duration_cast<std::chrono::milliseconds>(window.end - begin) + std::chrono::milliseconds(100);
  // At least one thread runs the io_context even when threads is 0 or negative. With several
  // threads, coroutines of different sessions may run in parallel.
  for (int i = 0; i < std::max(load.threads, 1); ++i) threads.emplace_back([&io, span] { io.run_for(span); });
  // A separate thread fires the measure callbacks at the window's edges, so they never run on the
  // io_context's threads.
  threads.emplace_back([&load, window] {
    std::this_thread::sleep_until(window.start);
    if (load.onMeasureStart) load.onMeasureStart();
    std::this_thread::sleep_until(window.end);
    if (load.onMeasureEnd) load.onMeasureEnd();
  });
  for (std::thread& thread : threads) thread.join();
  // Stopping the io_context first means no pending read completes while the sockets are being
  // closed below.
  io.stop();

  StreamResult result;
  result.ok = true;
  // seconds is the planned measure span, not a timed one.
  result.seconds = std::chrono::duration<double>(load.measure).count();
  for (auto& session : sessions) {
    result.bytes += session->bytes;
    result.latencyMs.insert(result.latencyMs.end(), session->latencyMs.begin(), session->latencyMs.end());
    asio::error_code ignored;
    session->host.close(ignored);
    session->viewer.close(ignored);
  }
  return result;
}

}  // namespace

StreamResult RunRelayedStreams(std::uint16_t relayPort, const StreamLoad& load) {
  asio::io_context io;
  std::vector<tcp::socket> controls;
  std::vector<std::unique_ptr<Session>> sessions;
  try {
    for (int i = 0; i < load.sessions; ++i) {
      // Each session registers its own nine-digit relay ID, 300000000 plus its index, e.g. session
      // 7 uses 300000007.
      const std::string id = std::to_string(300000000 + i);
      tcp::socket& control = controls.emplace_back(io);
      control.connect(Loopback(relayPort));
      RelayRegistration registration;
      registration.relayId = id;
      registration.computerName = "BENCH";
      WriteFrame(control, msg::kRelayRegistration, Encode(registration));
      Bytes payload;
      // Only the frame type of the reply is checked. Anything other than kRelayRegistered aborts
      // the whole setup.
      if (ReadFrame(control, payload).type != msg::kRelayRegistered) throw std::runtime_error("registration refused");

      auto session = std::make_unique<Session>(io);
      session->viewer.connect(Loopback(relayPort));
      session->viewer.set_option(tcp::no_delay(true));
      Hello hello;
      hello.relayId = id;
      // After the viewer's hello, the next frame on this session's control socket must be a ticket
      // that decodes.
      WriteFrame(session->viewer, msg::kHello, Encode(hello));
      RelayTicket ticket;
      if (ReadFrame(control, payload).type != msg::kRelayTicket || !Decode(payload, ticket)) {
        throw std::runtime_error("no ticket");
      }
      session->host.connect(Loopback(relayPort));
      session->host.set_option(tcp::no_delay(true));
      // The host dials a fresh connection and claims the ticket. The viewer's hello must then
      // arrive on it, which shows that the two sockets are joined.
      WriteFrame(session->host, msg::kRelayTicketClaim, Encode(ticket));
      if (ReadFrame(session->host, payload).type != msg::kHello) throw std::runtime_error("no greeting passed on");
      sessions.push_back(std::move(session));
    }
  } catch (const std::exception& e) {
    StreamResult failed;
    // The number is the index of the session that failed, which equals how many sessions opened
    // before it.
    failed.error = "session " + std::to_string(sessions.size()) + " could not open through the relay: " + e.what();
    return failed;
  }
  // The control sockets stay open through the whole load and are closed only after Run returns.
  StreamResult result = Run(io, sessions, load);
  for (tcp::socket& control : controls) {
    asio::error_code ignored;
    control.close(ignored);
  }
  return result;
}

StreamResult RunDirectStreams(const StreamLoad& load) {
  asio::io_context io;
  std::vector<std::unique_ptr<Session>> sessions;
  try {
    // Port 0 lets the system pick a free loopback port. Each viewer connects, and the socket
    // accepted next becomes its host.
    tcp::acceptor acceptor(io, Loopback(0));
    for (int i = 0; i < load.sessions; ++i) {
      auto session = std::make_unique<Session>(io);
      session->viewer.connect(acceptor.local_endpoint());
      session->host = acceptor.accept();
      session->viewer.set_option(tcp::no_delay(true));
      session->host.set_option(tcp::no_delay(true));
      sessions.push_back(std::move(session));
    }
  } catch (const std::exception& e) {
    StreamResult failed;
    failed.error = "direct session " + std::to_string(sessions.size()) + " could not open: " + e.what();
    return failed;
  }
  return Run(io, sessions, load);
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  // Nearest rank by truncation, clamped to the last element: 10 values at 0.99 give rank 9, and at
  // 0.5 give rank 5, the sixth smallest. nth_element only partly orders the by-value copy, so the
  // caller's vector is untouched.
  const std::size_t rank = std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
  return values[rank];
}

}  // namespace tvx::cli
