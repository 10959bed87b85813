// tavrix-cli bench frames: loopback throughput of 16 MiB frames and the round trip of small
// (pointer-sized) frames between two threads, each beside a plain socket doing the same bytes
// without framing as the ceiling, and the throughput of sealed frames (encrypted sessions) beside
// the plain ones, with the time sealing and opening one frame takes. Traffic stays on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "net/connection.h"
#include "net/dial.h"
#include "net/listener.h"
#include "net/secure_channel.h"
#include "net/secure_record.h"

namespace tvx::cli {
namespace {

const char kUsage[] =
    "usage: tavrix-cli bench frames [--mib N] [--rounds N]\n"
    "\n"
    "Sends N MiB (default 512) as 16 MiB frames over a loopback connection and prints MB/s, then\n"
    "bounces a 16-byte frame N times (default 2000) between two threads and prints the round-trip\n"
    "time in microseconds. Each figure has a plain socket copy of the same bytes beside it.\n"
    "The same frames sealed as on an encrypted session follow, with the milliseconds that sealing\n"
    "and opening one 16 MiB frame take on one core.\n";

using Clock = std::chrono::steady_clock;

// Converts a clock duration to seconds as a double.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// a is the end that dials and b is the end that is accepted. Each owns its Connection.
struct Pair {
  std::unique_ptr<Connection> a = std::make_unique<Connection>();
  std::unique_ptr<Connection> b = std::make_unique<Connection>();
};

// A connected loopback pair, both ends tuned like every connection of the program.
bool MakePair(Pair& pair) {
  // Binding to port 0 lets the system pick a port, which Listener::Port gives to the dial. The
  // backlog of 1 is enough for the single connection.
  const sock::Handle s = sock::Create(sock::FamilyIpv4(), sock::StreamType(), sock::TcpProtocol());
  if (s == sock::kInvalid) return false;
  Listener listener;
  if (sock::BindLoopback(s, false, 0) != 0 || sock::Listen(s, 1) != 0) {
    sock::Close(s);
    return false;
  }
  listener.Attach(s);
  std::wstring error;
  if (!Dial(*pair.a, L"127.0.0.1", listener.Port(), 5000, error)) {
    std::fprintf(stderr, "dial failed: %s\n", WideToUtf8(error).c_str());
    return false;
  }
  sock::Handle accepted = sock::kInvalid;
  std::wstring address;
  if (listener.Accept(accepted, address) != Listener::AcceptResult::kAccepted) return false;
  pair.b->Attach(accepted);
  pair.b->TuneSocket();
  return true;
}

// The plain socket path: blocking send and recv calls of at most 1 MiB, no header, no waits.
bool PlainSend(sock::Handle s, const std::uint8_t* data, std::size_t length) {
  // Loops because SendSome may send fewer bytes than asked. Each call is capped at kMaxSocketCall.
  // A result of zero or less ends the transfer with false.
  while (length > 0) {
    const std::int64_t n = sock::SendSome(s, data, std::min<std::size_t>(length, kMaxSocketCall));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PlainReceive(sock::Handle s, std::uint8_t* data, std::size_t length) {
  // Same loop for receiving. A result of zero or less, for example when the peer shuts down,
  // returns false. The echo loops use this to end.
  while (length > 0) {
    const std::int64_t n = sock::RecvSome(s, data, std::min<std::size_t>(length, kMaxSocketCall));
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// A thread sends kFrameCap-sized frames while this thread receives them. Each frame counts as
// header plus payload, so the rate includes framing. For example, 32 frames of 16 MiB in 0.5 s
// give about 1073.7 MB/s in decimal megabytes. If the pair cannot be made, the result is 0, which
// fails the exit check.
double FramedThroughput(int frames) {
  Pair pair;
  if (!MakePair(pair)) return 0;
  const std::vector<std::uint8_t> payload(kFrameCap, 0x5A);
  const auto start = Clock::now();
  std::thread sender([&] {
    for (int i = 0; i < frames; ++i) {
      if (!pair.a->SendFrame(0x82, 0, payload.data(), kFrameCap)) break;
    }
  });
  FrameHeader header;
  std::vector<std::uint8_t> received;
  std::uint64_t bytes = 0;
  for (int i = 0; i < frames && pair.b->ReceiveFrame(header, received); ++i) bytes += kFrameHeaderSize + received.size();
  sender.join();
  return bytes / Seconds(Clock::now() - start) / 1e6;
}

// Both ends derive the same fixed key bytes, so frames sealed by one open on the other.
RecordKey BenchKey() {
  std::uint8_t bytes[kRecordKeySize];
  for (std::size_t i = 0; i < kRecordKeySize; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return RecordKey(std::span<const std::uint8_t, kRecordKeySize>(bytes));
}

// Frames as an encrypted session sends them: the largest plain payload that still seals within
// the cap, sent and received through connections that seal and open every frame themselves.
double SealedThroughput(int frames) {
  // Traffic runs one way only, so the sender gets only a send key and the receiver only a receive
  // key. The byte count adds the header and tag to each opened payload, measuring what crossed the
  // socket.
  Pair pair;
  if (!MakePair(pair)) return 0;
  SessionKeys sender;
  sender.send = BenchKey();
  SessionKeys receiver;
  receiver.receive = BenchKey();
  pair.a->StartSealing(MakeFrameSeal(sender));
  pair.b->StartSealing(MakeFrameSeal(receiver));
  const std::vector<std::uint8_t> payload(kSealedPlainCap, 0x5A);
  const auto start = Clock::now();
  std::thread sendThread([&] {
    for (int i = 0; i < frames; ++i) {
      if (!pair.a->SendFrame(0x82, 0, payload.data(), kSealedPlainCap)) break;
    }
  });
  FrameHeader header;
  std::vector<std::uint8_t> received;
  std::uint64_t bytes = 0;
  for (int i = 0; i < frames && pair.b->ReceiveFrame(header, received); ++i) {
    bytes += kFrameHeaderSize + kRecordTagSize + received.size();
  }
  sendThread.join();
  return bytes / Seconds(Clock::now() - start) / 1e6;
}

struct SealCost {
  double sealMs = 0;
  double openMs = 0;
};

// One core's time to seal and to open a 16 MiB frame, in memory.
SealCost MeasureSealCost(int frames) {
  const std::vector<std::uint8_t> payload(kSealedPlainCap, 0x5A);
  RecordSealer sealer(BenchKey());
  RecordOpener opener(BenchKey());
  std::vector<std::uint8_t> sealed;
  FrameHeader header;
  SealCost cost;
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    if (sealer.Seal(0x82, 0, payload, sealed, header) != RecordError::kNone) return {};
    const auto middle = Clock::now();
    if (opener.Open(header, sealed) != RecordError::kNone) return {};
    cost.sealMs += Seconds(middle - start) * 1e3;
    cost.openMs += Seconds(Clock::now() - middle) * 1e3;
  }
  cost.sealMs /= frames;
  cost.openMs /= frames;
  return cost;
}

// Both sockets are switched to blocking so the raw calls wait inside the kernel. The same 16 MiB
// blocks are sent without headers, and only payload bytes are counted.
double PlainThroughput(int frames) {
  Pair pair;
  if (!MakePair(pair)) return 0;
  const sock::Handle a = pair.a->socket(), b = pair.b->socket();
  sock::SetNonBlocking(a, false);
  sock::SetNonBlocking(b, false);
  const std::vector<std::uint8_t> payload(kFrameCap, 0x5A);
  std::vector<std::uint8_t> received(kFrameCap);
  const auto start = Clock::now();
  std::thread sender([&] {
    for (int i = 0; i < frames; ++i) {
      if (!PlainSend(a, payload.data(), payload.size())) break;
    }
  });
  std::uint64_t bytes = 0;
  for (int i = 0; i < frames && PlainReceive(b, received.data(), received.size()); ++i) bytes += received.size();
  sender.join();
  return bytes / Seconds(Clock::now() - start) / 1e6;
}

struct RoundTrip {
  double medianMicros = 0;
  double meanMicros = 0;
};

// Sorts in place. For an even count the median is the upper middle; for example, 4 samples give
// index 2, the third smallest. An empty list gives zeros.
RoundTrip Summarise(std::vector<double>& micros) {
  RoundTrip r;
  if (micros.empty()) return r;
  std::sort(micros.begin(), micros.end());
  r.medianMicros = micros[micros.size() / 2];
  double sum = 0;
  for (double m : micros) sum += m;
  r.meanMicros = sum / micros.size();
  return r;
}

constexpr std::uint32_t kSmallFrame = 16;  // a viewer pointer message

// The echo thread sends each frame back with the same type and length. Each round times one send
// plus the reply. A failed round ends the loop, and only completed rounds are summarised. Shutting
// both ends down makes the echo's ReceiveFrame fail, so the join returns.
RoundTrip FramedRoundTrip(int rounds) {
  Pair pair;
  if (!MakePair(pair)) return {};
  std::thread echo([&] {
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    while (pair.b->ReceiveFrame(header, payload)) {
      if (!pair.b->SendFrame(header.type, 0, payload.data(), header.length)) break;
    }
  });
  const std::vector<std::uint8_t> pointer(kSmallFrame, 1);
  std::vector<double> micros;
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!pair.a->SendFrame(0x10, 0, pointer.data(), kSmallFrame) || !pair.a->ReceiveFrame(header, payload)) break;
    micros.push_back(Seconds(Clock::now() - start) * 1e6);
  }
  pair.a->Shutdown();
  pair.b->Shutdown();
  echo.join();
  return Summarise(micros);
}

// Sends header-plus-payload bytes, as many as a framed round carries on the wire. Shutting down a
// is enough: b then reads end of stream and the echo loop exits.
RoundTrip PlainRoundTrip(int rounds) {
  Pair pair;
  if (!MakePair(pair)) return {};
  const sock::Handle a = pair.a->socket(), b = pair.b->socket();
  sock::SetNonBlocking(a, false);
  sock::SetNonBlocking(b, false);
  constexpr std::size_t kBytes = kFrameHeaderSize + kSmallFrame;
  std::thread echo([&] {
    std::uint8_t buffer[kBytes];
    while (PlainReceive(b, buffer, kBytes) && PlainSend(b, buffer, kBytes)) {
    }
  });
  std::uint8_t buffer[kBytes] = {};
  std::vector<double> micros;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!PlainSend(a, buffer, kBytes) || !PlainReceive(a, buffer, kBytes)) break;
    micros.push_back(Seconds(Clock::now() - start) * 1e6);
  }
  sock::Shutdown(a);
  echo.join();
  return Summarise(micros);
}

}  // namespace

// atoi gives 0 for text that is not a number, which the range check then rejects. The MiB count is
// rounded down to whole 16 MiB frames, so 100 gives 6 frames.
int RunBenchFrames(const Args& args) {
  int mib = 512;
  int rounds = 2000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args[i] == "--mib" && hasValue) {
      mib = std::atoi(args[++i].c_str());
    } else if (args[i] == "--rounds" && hasValue) {
      rounds = std::atoi(args[++i].c_str());
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (mib < 16 || rounds < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  SetLogToDebugOutput(false);
  sock::NetworkInit network;
  if (!network.ok()) {
    std::fprintf(stderr, "tavrix-cli bench frames: the socket library did not start\n");
    return 1;
  }
  // The exit code is 0 only when the framed, plain and sealed rates, the seal time and the framed
  // median are all above zero. The plain round trip is not checked.
  const int frames = mib / 16;
  const double framed = FramedThroughput(frames);
  const double plain = PlainThroughput(frames);
  std::printf("throughput  %d x 16 MiB frames:  %8.1f MB/s   (plain socket copy: %8.1f MB/s, %.0f%%)\n", frames,
              framed, plain, plain > 0 ? 100.0 * framed / plain : 0.0);
  const double sealed = SealedThroughput(frames);
  const SealCost cost = MeasureSealCost(std::min(frames, 8));
  std::printf("sealed      %d x 16 MiB frames:  %8.1f MB/s   (%.0f%% of the clear frames; per frame: seal %.1f ms, "
              "open %.1f ms)\n",
              frames, sealed, framed > 0 ? 100.0 * sealed / framed : 0.0, cost.sealMs, cost.openMs);
  const RoundTrip framedTrip = FramedRoundTrip(rounds);
  const RoundTrip plainTrip = PlainRoundTrip(rounds);
  std::printf("round trip  %d x %u-byte frames:  median %7.1f us, mean %7.1f us   "
              "(plain socket: median %7.1f us, mean %7.1f us)\n",
              rounds, kSmallFrame, framedTrip.medianMicros, framedTrip.meanMicros, plainTrip.medianMicros,
              plainTrip.meanMicros);
  return framed > 0 && plain > 0 && sealed > 0 && cost.sealMs > 0 && framedTrip.medianMicros > 0 ? 0 : 1;
}

}  // namespace tvx::cli
