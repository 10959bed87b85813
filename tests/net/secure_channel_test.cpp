// The key exchange over a real loopback connection and the sealed connection it leaves: frames in
// both directions arrive as sent, nothing of them travels in clear, and a record that fails to
// open ends that connection with a log line.
#include "net/secure_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>
#include <mutex>
#include <span>
#include <string>

#include "loopback.h"
#include "net/secure_record.h"
#include "support/log_capture.h"

namespace tvx {
namespace {

using testing::ConnectionPair;
using testing::MakePair;

Hello ViewerHello(std::uint8_t channel) {
  Hello hello;
  hello.channel = channel;
  hello.nonce = 0x1122334455667788ULL;
  hello.name = "anna";
  hello.relayId = "123456789";
  return hello;
}

// Exactly `length` bytes off the connection's socket, as they are on the wire (fewer on a time-out).
Bytes ReadRaw(Connection& connection, std::size_t length) {
  Bytes bytes(length);
  std::size_t got = 0;
  const Connection::SocketUse use = connection.Use();
  for (int waits = 0; use && got < length && waits < 50;) {
    const std::int64_t n = sock::RecvSome(use.handle(), bytes.data() + got, length - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && sock::IsWouldBlock(sock::LastError())) {
      sock::WaitSocket(use.handle(), sock::WaitFor::kRead, 100);
      ++waits;
    } else {
      break;
    }
  }
  bytes.resize(got);
  return bytes;
}

struct Exchanged {
  HostExchange host;
  ViewerExchange viewer;
};

// The host end is `accepted`, the viewer end `dialed`; the HELLO itself is taken as read.
Exchanged Exchange(ConnectionPair& pair, const std::string& hostCode, const std::string& viewerCode,
                   const Hello& hostSees, const Hello& viewerSent) {
  pair.accepted->SetReceiveTimeout(5000);
  pair.dialed->SetReceiveTimeout(5000);
  auto host = std::async(std::launch::async,
                         [&] { return RunHostExchange(*pair.accepted, SecureContextOf(hostSees), hostCode); });
  Exchanged result;
  result.viewer = RunViewerExchange(*pair.dialed, SecureContextOf(viewerSent), viewerCode);
  result.host = host.get();
  return result;
}

TEST(SecureChannel, BothEndsAgreeOnlyOnTheSameCodeAndContext) {
  Hello otherChannel = ViewerHello(kPointerChannel);
  Hello otherNonce = ViewerHello(kPictureChannel);
  otherNonce.nonce += 1;
  Hello otherRelay = ViewerHello(kPictureChannel);
  otherRelay.relayId = "123456780";
  struct Case {
    const char* what;
    std::string hostCode;
    std::string viewerCode;
    Hello viewerSent;
    HostExchange::Outcome host;
    ViewerExchange::Outcome viewer;
    bool verified;
  };
  const Case cases[] = {
      {"same code", "K7PQ2X", "K7PQ2X", ViewerHello(kPictureChannel), HostExchange::Outcome::kEstablished,
       ViewerExchange::Outcome::kEstablished, true},
      {"lower case", "K7PQ2X", "k7pq2x", ViewerHello(kPictureChannel), HostExchange::Outcome::kEstablished,
       ViewerExchange::Outcome::kEstablished, true},
      {"no code required", "", "whatever", ViewerHello(kPictureChannel), HostExchange::Outcome::kEstablished,
       ViewerExchange::Outcome::kEstablished, false},
      // The host refuses a wrong code itself (its caller sends the refusal); the viewer then reads a
      // closed connection here, as nobody sends one.
      {"wrong code", "K7PQ2X", "K7PQ2Y", ViewerHello(kPictureChannel), HostExchange::Outcome::kWrongCode,
       ViewerExchange::Outcome::kFailed, false},
      {"other channel", "K7PQ2X", "K7PQ2X", otherChannel, HostExchange::Outcome::kWrongCode,
       ViewerExchange::Outcome::kFailed, false},
      {"other nonce", "K7PQ2X", "K7PQ2X", otherNonce, HostExchange::Outcome::kWrongCode,
       ViewerExchange::Outcome::kFailed, false},
      {"other relay ID", "K7PQ2X", "K7PQ2X", otherRelay, HostExchange::Outcome::kWrongCode,
       ViewerExchange::Outcome::kFailed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectionPair pair = MakePair();
    // A host that finds the code wrong closes, as admission does.
    pair.accepted->SetReceiveTimeout(5000);
    pair.dialed->SetReceiveTimeout(5000);
    auto host = std::async(std::launch::async, [&] {
      HostExchange e = RunHostExchange(*pair.accepted, SecureContextOf(ViewerHello(kPictureChannel)), c.hostCode);
      if (e.outcome != HostExchange::Outcome::kEstablished) pair.accepted->Shutdown();
      return e;
    });
    const ViewerExchange viewer = RunViewerExchange(*pair.dialed, SecureContextOf(c.viewerSent), c.viewerCode);
    const HostExchange hostResult = host.get();
    EXPECT_EQ(hostResult.outcome, c.host);
    EXPECT_EQ(viewer.outcome, c.viewer);
    EXPECT_TRUE(viewer.offered);
    if (c.host == HostExchange::Outcome::kEstablished) {
      EXPECT_EQ(hostResult.verified, c.verified);
      EXPECT_EQ(viewer.verified, c.verified);
      EXPECT_TRUE(pair.accepted->IsSealed());
      EXPECT_TRUE(pair.dialed->IsSealed());
    }
  }
}

TEST(SecureChannel, SealedFramesArriveAsSentAndNothingOfThemTravelsInClear) {
  ConnectionPair pair = MakePair();
  const Exchanged e = Exchange(pair, "K7PQ2X", "K7PQ2X", ViewerHello(0), ViewerHello(0));
  ASSERT_EQ(e.host.outcome, HostExchange::Outcome::kEstablished);
  ASSERT_EQ(e.viewer.outcome, ViewerExchange::Outcome::kEstablished);

  const std::string secret = "the secret clipboard text";
  const Bytes plain(secret.begin(), secret.end());
  const Bytes largest(kSealedPlainCap, 0x5A);
  const std::span<const std::uint8_t> parts[] = {std::span<const std::uint8_t>(plain.data(), 10),
                                                 std::span<const std::uint8_t>(plain.data() + 10, plain.size() - 10)};
  FrameHeader header;
  Bytes got;
  // Host to viewer, a frame in parts, an empty one and the largest one that seals within the cap.
  // Sent from another thread: the largest frame does not fit in the socket's buffers.
  auto sent = std::async(std::launch::async, [&] {
    return pair.accepted->SendFrameParts(0x84, 3, parts) && pair.accepted->SendFrame(0x85, 0, nullptr, 0) &&
           pair.accepted->SendFrame(0x82, 0, largest.data(), kSealedPlainCap);
  });
  ASSERT_TRUE(pair.dialed->ReceiveFrame(header, got));
  EXPECT_EQ(header.type, 0x84);
  EXPECT_EQ(header.flags, 3);
  EXPECT_EQ(header.length, plain.size());
  EXPECT_EQ(got, plain);
  ASSERT_TRUE(pair.dialed->ReceiveFrame(header, got));
  EXPECT_EQ(header.type, 0x85);
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(pair.dialed->ReceiveFrame(header, got));
  EXPECT_EQ(got, largest);
  EXPECT_TRUE(sent.get());
  // Above that the sender refuses, as it refuses frames above the cap in clear.
  EXPECT_FALSE(pair.accepted->SendFrame(0x82, 0, largest.data(), kSealedPlainCap + 1));
  // A header cannot go out ahead of a payload that is not sealed yet.
  {
    auto lock = pair.accepted->LockSending();
    EXPECT_FALSE(pair.accepted->SendHeaderLocked(0x82, 0, 4));
    EXPECT_FALSE(pair.accepted->SendRaw("abcd", 4));
  }

  // Viewer to host, read off the socket as it is on the wire: the header in clear, the payload not.
  ASSERT_TRUE(pair.dialed->SendFrame(0x40, 0, plain.data(), static_cast<std::uint32_t>(plain.size())));
  const Bytes wire = ReadRaw(*pair.accepted, kFrameHeaderSize + plain.size() + kRecordTagSize);
  ASSERT_EQ(wire.size(), kFrameHeaderSize + plain.size() + kRecordTagSize);
  header = ReadFrameHeader(wire.data());
  EXPECT_EQ(header.type, 0x40);
  EXPECT_EQ(header.length, plain.size() + kRecordTagSize);
  EXPECT_EQ(std::search(wire.begin(), wire.end(), plain.begin(), plain.end()), wire.end());
}

RecordKey KeyOf(std::uint8_t fill) {
  std::uint8_t bytes[kRecordKeySize];
  std::fill(std::begin(bytes), std::end(bytes), fill);
  return RecordKey(std::span<const std::uint8_t, kRecordKeySize>(bytes));
}

Bytes Sealed(const RecordKey& key, std::uint64_t counter, const Bytes& plain) {
  RecordSealer sealer(key);
  Bytes sealed;
  FrameHeader header;
  for (std::uint64_t i = 0; i <= counter; ++i) sealer.Seal(0x86, 0, plain, sealed, header);
  Bytes frame(kFrameHeaderSize);
  WriteFrameHeader(header, frame.data());
  frame.insert(frame.end(), sealed.begin(), sealed.end());
  return frame;
}

TEST(SecureChannel, ARecordThatFailsToOpenEndsTheConnectionWithALogLine) {
  const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8};
  const RecordKey key = KeyOf(0x21);
  Bytes changedType = Sealed(key, 0, plain);
  changedType[4] ^= 0x01;
  Bytes changedTag = Sealed(key, 0, plain);
  changedTag.back() ^= 0x80;
  Bytes cut = Sealed(key, 0, plain);
  cut.pop_back();
  WriteFrameHeader(FrameHeader{kFrameMagic, 0x86, 0, static_cast<std::uint32_t>(cut.size() - kFrameHeaderSize)},
                   cut.data());
  Bytes tiny(kFrameHeaderSize + 3, 0);
  WriteFrameHeader(FrameHeader{kFrameMagic, 0x86, 0, 3}, tiny.data());
  struct Case {
    const char* what;
    std::vector<Bytes> frames;  // sent in turn; the last one must fail
    const wchar_t* logged;
  };
  const Case cases[] = {
      {"type changed", {changedType}, L"sealed frame failed its check"},
      {"tag changed", {changedTag}, L"sealed frame failed its check"},
      {"replayed", {Sealed(key, 0, plain), Sealed(key, 0, plain)}, L"sealed frame failed its check"},
      {"reordered", {Sealed(key, 1, plain)}, L"sealed frame failed its check"},
      {"cut short", {cut}, L"sealed frame failed its check"},
      {"shorter than a tag", {tiny}, L"sealed frame too short for its tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogCapture log;
    ConnectionPair pair = MakePair();
    SessionKeys keys;
    keys.receive = key;
    keys.send = KeyOf(0x43);
    pair.accepted->StartSealing(MakeFrameSeal(keys));
    pair.accepted->SetReceiveTimeout(5000);
    for (const Bytes& frame : c.frames) ASSERT_TRUE(pair.dialed->SendRaw(frame.data(), frame.size()));
    FrameHeader header;
    Bytes got;
    for (std::size_t i = 0; i + 1 < c.frames.size(); ++i) {
      ASSERT_TRUE(pair.accepted->ReceiveFrame(header, got));
      EXPECT_EQ(got, plain);
    }
    EXPECT_FALSE(pair.accepted->ReceiveFrame(header, got));
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(log.Contains(std::wstring(L"Dropping a connection: ") + c.logged));
    // Nothing after it is taken either, not even the record that would have been next.
    const Bytes next = Sealed(key, c.frames.size() - 1, plain);
    ASSERT_TRUE(pair.dialed->SendRaw(next.data(), next.size()));
    EXPECT_FALSE(pair.accepted->ReceiveFrame(header, got));
  }
}

// The host's streaming thread sends small batches itself and must never wait on a viewer: a quick
// send hands over what the socket takes at once and keeps the rest, which then goes before
// anything sent later, so frames stay whole and in order (sealed ones too, whose counters would
// otherwise break the connection).
TEST(SecureChannel, QuickSendsNeverWaitAndKeepTheFramesInOrder) {
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "sealed" : "clear");
    ConnectionPair pair = MakePair();
    if (sealed) {
      SessionKeys hostKeys;
      hostKeys.send = KeyOf(0x51);
      hostKeys.receive = KeyOf(0x52);
      SessionKeys viewerKeys;
      viewerKeys.send = KeyOf(0x52);
      viewerKeys.receive = KeyOf(0x51);
      pair.dialed->StartSealing(MakeFrameSeal(hostKeys));
      pair.accepted->StartSealing(MakeFrameSeal(viewerKeys));
    }
    Connection& host = *pair.dialed;
    pair.accepted->SetReceiveTimeout(10000);

    // Frame n carries n in its flags and a payload of its own length and bytes.
    std::uint16_t next = 0;
    std::deque<Bytes> payloads;  // stays where it is as it grows: the frames point into it
    const auto frameOf = [&](std::size_t length) {
      Bytes payload(length);
      for (std::size_t i = 0; i < length; ++i) payload[i] = static_cast<std::uint8_t>(next * 31 + i);
      payloads.push_back(std::move(payload));
      return Connection::OutgoingFrame{0x90, next++, payloads.back()};
    };

    // The peer reads: everything goes at once, several frames in one call.
    {
      const std::unique_lock<std::mutex> lock = host.TryLockSending();
      ASSERT_TRUE(lock.owns_lock());
      const Connection::OutgoingFrame frames[] = {frameOf(0), frameOf(54), frameOf(3000)};
      EXPECT_EQ(host.SendFramesNowLocked(frames), Connection::QuickSend::kSent);
      EXPECT_FALSE(host.HasKeptLocked());
    }

    // The peer stops reading: the sends come back at once until the socket is full, and then keep
    // what is left.
    Connection::QuickSend result = Connection::QuickSend::kSent;
    for (int i = 0; i < 100000 && result == Connection::QuickSend::kSent; ++i) {
      const std::unique_lock<std::mutex> lock = host.TryLockSending();
      ASSERT_TRUE(lock.owns_lock());
      const Connection::OutgoingFrame frame = frameOf(16 * 1024);
      result = host.SendFramesNowLocked(std::span(&frame, 1));
    }
    ASSERT_EQ(result, Connection::QuickSend::kKept);
    {
      const std::unique_lock<std::mutex> lock = host.TryLockSending();
      EXPECT_TRUE(host.HasKeptLocked());
      // Nothing more is taken while bytes are kept.
      const Connection::OutgoingFrame refused{0x90, 0, {}};
      EXPECT_EQ(host.SendFramesNowLocked(std::span(&refused, 1)), Connection::QuickSend::kFailed);
    }

    // A later plain send waits for the kept bytes to go first; the peer reads everything in order.
    const Bytes last = {7, 7, 7};
    auto reader = std::async(std::launch::async, [&] {
      FrameHeader header;
      Bytes got;
      for (std::size_t n = 0; n < payloads.size(); ++n) {
        if (!pair.accepted->ReceiveFrame(header, got) || header.flags != n || got != payloads[n]) return false;
      }
      return pair.accepted->ReceiveFrame(header, got) && header.type == 0x91 && got == last;
    });
    EXPECT_TRUE(host.SendFrame(0x91, 0, last.data(), static_cast<std::uint32_t>(last.size())));
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    const std::unique_lock<std::mutex> lock = host.TryLockSending();
    EXPECT_FALSE(host.HasKeptLocked());
  }
}

// A quick send that kept bytes and is followed by nothing: SendKept delivers them.
TEST(SecureChannel, SendKeptDeliversWhatAQuickSendKept) {
  ConnectionPair pair = MakePair();
  Connection& host = *pair.dialed;
  const Bytes payload(64 * 1024, 0x5A);
  const Connection::OutgoingFrame frame{0x90, 0, payload};
  std::size_t frames = 0;
  for (;;) {
    const std::unique_lock<std::mutex> lock = host.TryLockSending();
    ++frames;
    if (host.SendFramesNowLocked(std::span(&frame, 1)) == Connection::QuickSend::kKept) break;
    ASSERT_LT(frames, 100000u);
  }
  auto reader = std::async(std::launch::async, [&] {
    FrameHeader header;
    Bytes got;
    for (std::size_t n = 0; n < frames; ++n) {
      if (!pair.accepted->ReceiveFrame(header, got) || got != payload) return false;
    }
    return true;
  });
  EXPECT_TRUE(host.SendKept());
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(reader.get());
  EXPECT_EQ(host.BytesSent(), frames * (kFrameHeaderSize + payload.size()));
}

}  // namespace
}  // namespace tvx
