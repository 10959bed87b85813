#include "net/connection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/log_limited.h"

namespace tvx {

void WriteFrameHeader(const FrameHeader& header, std::uint8_t out[kFrameHeaderSize]) {
  const std::uint32_t words[] = {header.magic, header.length};
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(words[0] >> (8 * i));
  out[4] = static_cast<std::uint8_t>(header.type);
  out[5] = static_cast<std::uint8_t>(header.type >> 8);
  out[6] = static_cast<std::uint8_t>(header.flags);
  out[7] = static_cast<std::uint8_t>(header.flags >> 8);
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(words[1] >> (8 * i));
}

FrameHeader ReadFrameHeader(const std::uint8_t in[kFrameHeaderSize]) {
  auto u32 = [in](int at) {
    return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
           static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
  };
  FrameHeader h;
  h.magic = u32(0);
  h.type = static_cast<std::uint16_t>(in[4] | in[5] << 8);
  h.flags = static_cast<std::uint16_t>(in[6] | in[7] << 8);
  h.length = u32(8);
  return h;
}

Connection::Connection(sock::Handle socket) { Attach(socket); }

Connection::~Connection() { Close(); }

void Connection::Attach(sock::Handle socket) {
  if (socket != sock::kInvalid) sock::SetNonBlocking(socket, true);
  socket_.Replace(socket);
  seal_.reset();  // a new socket starts in clear text
}

bool Connection::CloseIfCurrent(sock::Handle socket) { return socket_.CloseIf(socket); }

void Connection::Close() { socket_.Close(); }

void Connection::Shutdown() {
  SetClosing(true);
  socket_.Shutdown();
}

void Connection::StartSealing(std::unique_ptr<FrameSeal> seal) { seal_ = std::move(seal); }

void Connection::MoveFrom(Connection& other) {
  if (&other == this) return;
  socket_.Replace(other.socket_.Take());
  seal_ = std::move(other.seal_);
  bytesSent_.store(other.bytesSent_.load());
  // The time-outs belong to the socket (they are socket options), so they move with it.
  receiveTimeoutMs_.store(other.receiveTimeoutMs_.load());
  sendTimeoutMs_.store(other.sendTimeoutMs_.load());
  receiveDeadline_.store(other.receiveDeadline_.load());
}

std::int64_t Connection::DeadlineAfter(std::uint32_t ms) {
  // Never 0, which means no deadline.
  return NowMicros() + static_cast<std::int64_t>(ms) * 1000 + 1;
}

void Connection::TuneSocket() {
  const SocketUse use = Use();
  if (!use) return;
  sock::SetNoDelay(use.handle(), true);
  sock::SetSendBuffer(use.handle(), 131072);
}

void Connection::SetReceiveTimeout(std::uint32_t ms) {
  const SocketUse use = Use();
  if (!use) return;
  // The option is set for completeness; the waits below enforce the time-out themselves, since
  // the socket is non-blocking.
  sock::SetReceiveTimeout(use.handle(), ms);
  receiveTimeoutMs_.store(ms);
}

void Connection::SetSendTimeout(std::uint32_t ms) {
  const SocketUse use = Use();
  if (!use) return;
  sock::SetSendTimeout(use.handle(), ms);
  sendTimeoutMs_.store(ms);
}

bool Connection::Transfer(Direction direction, std::uint8_t* data, std::uint64_t length,
                          std::int64_t deadlineMicros, bool* timedOut) {
  Piece piece{data, length};
  return Transfer(direction, std::span<Piece>(&piece, 1), deadlineMicros, timedOut);
}

bool Connection::Transfer(Direction direction, std::span<Piece> pieces, std::int64_t deadlineMicros,
                          bool* timedOut) {
  const bool sending = direction == Direction::kSend;
  if (!sending) {
    const std::int64_t standing = receiveDeadline_.load();
    if (standing != 0 && (deadlineMicros == 0 || standing < deadlineMicros)) deadlineMicros = standing;
  }
  std::size_t at = 0;  // the first piece with bytes left
  std::int64_t lastProgress = NowMicros();
  for (;;) {
    while (at < pieces.size() && pieces[at].length == 0) ++at;
    if (at == pieces.size()) return true;
    const SocketUse use = Use();
    const sock::Handle s = use.handle();
    if (!use || IsClosing()) return false;
    const Piece& piece = pieces[at];
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, kMaxSocketCall));
    std::int64_t done = 0;
    if (sending && at + 1 < pieces.size() && ask < kMaxSocketCall) {
      // Two pieces in one call: a frame's header and payload then leave as one segment, and the
      // reader wakes once.
      const Piece& next = pieces[at + 1];
      const std::size_t nextAsk = static_cast<std::size_t>(std::min<std::uint64_t>(next.length, kMaxSocketCall - ask));
      done = sock::SendPair(s, piece.data, ask, next.data, nextAsk);
    } else {
      done = sending ? sock::SendSome(s, piece.data, ask) : sock::RecvSome(s, piece.data, ask);
    }
    if (done > 0) {
      for (std::uint64_t moved = static_cast<std::uint64_t>(done); moved > 0 && at < pieces.size(); ++at) {
        const std::uint64_t take = std::min(moved, pieces[at].length);
        pieces[at].data += take;
        pieces[at].length -= take;
        moved -= take;
        if (pieces[at].length != 0) break;
      }
      lastProgress = NowMicros();
      continue;
    }
    if (done == 0) return false;  // the peer closed (or a send moved nothing)
    const int error = sock::LastError();
    if (sock::IsInterrupted(error)) continue;
    if (!sock::IsWouldBlock(error)) return false;
    std::uint32_t slice = sock::TransferWaitSliceMs();
    const std::uint32_t timeoutMs = sending ? sendTimeoutMs_.load() : receiveTimeoutMs_.load();
    if (timeoutMs != 0) {
      const std::int64_t leftMicros = static_cast<std::int64_t>(timeoutMs) * 1000 - (NowMicros() - lastProgress);
      if (leftMicros <= 0) {
        if (timedOut != nullptr) *timedOut = true;
        return false;
      }
      slice = static_cast<std::uint32_t>(std::min<std::int64_t>(slice, (leftMicros + 999) / 1000));
    }
    if (deadlineMicros != 0) {
      const std::int64_t leftMicros = deadlineMicros - NowMicros();
      if (leftMicros <= 0) {
        if (timedOut != nullptr) *timedOut = true;
        return false;
      }
      slice = static_cast<std::uint32_t>(std::min<std::int64_t>(slice, (leftMicros + 999) / 1000));
    }
    if (sock::WaitSocket(s, sending ? sock::WaitFor::kWrite : sock::WaitFor::kRead, slice) ==
        sock::WaitResult::kFailed) {
      return false;
    }
  }
}

bool Connection::SendLocked(const void* data, std::uint64_t length, std::int64_t deadlineMicros) {
  return Transfer(Direction::kSend, static_cast<std::uint8_t*>(const_cast<void*>(data)), length, deadlineMicros);
}

bool Connection::SendHeaderLocked(std::uint16_t type, std::uint16_t flags, std::uint32_t length) {
  if (seal_ && length != 0) return false;  // the payload must be sealed before its header goes
  return SendFrameLocked(type, flags, nullptr, length, 0);
}

bool Connection::SendFrameLocked(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length,
                                 std::int64_t deadlineMicros) {
  if (!IsOpen()) return false;
  // Frames kept by a quick send are older than this one.
  if (!SendKeptLocked(deadlineMicros)) return false;
  if (length > kFrameCap) {
    Log(kLogError, L"Refusing to send a %u-byte payload (cap %u)", length, kFrameCap);
    return false;
  }
  FrameHeader header{kFrameMagic, type, flags, length};
  if (seal_) {
    if (length != 0 && data == nullptr) return false;
    const auto* plain = static_cast<const std::uint8_t*>(data);
    const auto sealed = SealLocked(header, std::span<const std::uint8_t>(plain, length));
    if (!sealed) return false;
    data = sealed->data();
    length = header.length;
  }
  std::uint8_t bytes[kFrameHeaderSize];
  WriteFrameHeader(header, bytes);
  // Without data only the header goes out (SendHeaderLocked: the caller sends the payload).
  const std::uint64_t payload = data == nullptr ? 0 : length;
  Piece pieces[2] = {{bytes, sizeof bytes}, {static_cast<std::uint8_t*>(const_cast<void*>(data)), payload}};
  if (!Transfer(Direction::kSend, std::span<Piece>(pieces, payload == 0 ? 1 : 2), deadlineMicros)) return false;
  bytesSent_.fetch_add(kFrameHeaderSize + payload, std::memory_order_relaxed);
  return true;
}

bool Connection::SendKeptLocked(std::int64_t deadlineMicros) {
  if (!HasKeptLocked()) return true;
  Piece piece{kept_.data() + keptAt_, kept_.size() - keptAt_};
  const std::uint64_t length = piece.length;
  if (!Transfer(Direction::kSend, std::span<Piece>(&piece, 1), deadlineMicros)) return false;
  bytesSent_.fetch_add(length, std::memory_order_relaxed);
  kept_.clear();
  keptAt_ = 0;
  return true;
}

bool Connection::SendKept() {
  if (!IsOpen()) return false;
  std::lock_guard<std::mutex> lock(sendLock_);
  return SendKeptLocked(0);
}

bool Connection::AppendFrameLocked(const OutgoingFrame& frame, std::vector<std::uint8_t>& out) {
  if (frame.payload.size() > kFrameCap) return false;
  FrameHeader header{kFrameMagic, frame.type, frame.flags, static_cast<std::uint32_t>(frame.payload.size())};
  const auto payload = SealLocked(header, frame.payload);
  if (!payload) return false;
  const std::size_t at = out.size();
  out.resize(at + kFrameHeaderSize);
  WriteFrameHeader(header, out.data() + at);
  out.insert(out.end(), payload->begin(), payload->end());
  return true;
}

std::optional<std::span<const std::uint8_t>> Connection::SealLocked(FrameHeader& header,
                                                                    std::span<const std::uint8_t> plain) {
  if (!seal_) return plain;
  if (const char* why = seal_->Seal(header.type, header.flags, plain, sealed_, header)) {
    Log(kLogError, L"Cannot seal a %u-byte frame of type 0x%02X: %s", static_cast<std::uint32_t>(plain.size()),
        header.type, why);
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(sealed_.data(), header.length);
}

Connection::QuickSend Connection::SendFramesNowLocked(std::span<const OutgoingFrame> frames) {
  if (!IsOpen() || HasKeptLocked()) return QuickSend::kFailed;
  kept_.clear();
  keptAt_ = 0;
  for (const OutgoingFrame& frame : frames) {
    // A frame sealed but never sent would leave the peer's counter behind: the connection is lost.
    if (!AppendFrameLocked(frame, kept_)) {
      kept_.clear();
      return QuickSend::kFailed;
    }
  }
  while (keptAt_ < kept_.size()) {
    const SocketUse use = Use();
    if (!use || IsClosing()) return QuickSend::kFailed;
    const std::size_t ask = std::min(kept_.size() - keptAt_, kMaxSocketCall);
    const std::int64_t done = sock::SendSome(use.handle(), kept_.data() + keptAt_, ask);
    if (done > 0) {
      keptAt_ += static_cast<std::size_t>(done);
      bytesSent_.fetch_add(static_cast<std::uint64_t>(done), std::memory_order_relaxed);
      continue;
    }
    if (done == 0) return QuickSend::kFailed;
    const int error = sock::LastError();
    if (sock::IsInterrupted(error)) continue;
    if (!sock::IsWouldBlock(error)) return QuickSend::kFailed;
    return QuickSend::kKept;
  }
  kept_.clear();
  keptAt_ = 0;
  return QuickSend::kSent;
}

bool Connection::SendFrame(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length) {
  if (!IsOpen()) return false;
  // A header promising bytes that never follow would corrupt the stream for the peer.
  if (length != 0 && data == nullptr) return false;
  std::lock_guard<std::mutex> lock(sendLock_);
  return SendFrameLocked(type, flags, data, length, 0);
}

bool Connection::SendFrameWithin(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length,
                                 std::uint32_t ms) {
  if (!IsOpen()) return false;
  if (length != 0 && data == nullptr) return false;
  // Never 0, which would mean no deadline.
  const std::int64_t deadline = NowMicros() + static_cast<std::int64_t>(ms) * 1000 + 1;
  // Polled in 1 ms steps: a timed mutex would cost every sender, and ThreadSanitizer cannot follow
  // one. The callers wait only briefly.
  std::unique_lock<std::mutex> lock(sendLock_, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (NowMicros() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  return SendFrameLocked(type, flags, data, length, deadline);
}

bool Connection::SendFrameParts(std::uint16_t type, std::uint16_t flags,
                                std::span<const std::span<const std::uint8_t>> parts) {
  if (!IsOpen()) return false;
  std::uint64_t total = 0;
  for (const auto& part : parts) total += part.size();
  if (total > kFrameCap) {
    Log(kLogError, L"Refusing to send a %llu-byte payload (cap %u)", total, kFrameCap);
    return false;
  }
  std::lock_guard<std::mutex> lock(sendLock_);
  if (seal_) {
    // One record covers the whole frame, so the parts are put together first.
    gathered_.clear();
    for (const auto& part : parts) gathered_.insert(gathered_.end(), part.begin(), part.end());
    return SendFrameLocked(type, flags, gathered_.data(), static_cast<std::uint32_t>(total), 0);
  }
  if (!SendHeaderLocked(type, flags, static_cast<std::uint32_t>(total))) return false;
  for (const auto& part : parts) {
    if (!SendRaw(part.data(), part.size())) return false;
  }
  return true;
}

bool Connection::SendRaw(const void* data, std::uint64_t length) {
  if (length == 0) return true;
  if (!IsOpen() || data == nullptr || seal_) return false;
  if (!SendLocked(data, length)) return false;
  bytesSent_.fetch_add(length, std::memory_order_relaxed);
  return true;
}

bool Connection::ReceiveFrame(FrameHeader& header, std::vector<std::uint8_t>& payload) {
  return ReceiveFrame(FrameRules{}, header, payload) == ReceiveResult::kOk;
}

ReceiveResult Connection::ReceiveFrame(const FrameRules& rules, FrameHeader& header,
                                       std::vector<std::uint8_t>& payload) {
  // Never hand out a short or stale payload, even to a caller that ignores the result.
  payload.clear();
  if (!IsOpen()) return ReceiveResult::kFailed;
  bool timedOut = false;
  std::uint8_t bytes[kFrameHeaderSize];
  if (!Transfer(Direction::kReceive, bytes, sizeof bytes, rules.deadlineMicros, &timedOut)) {
    return timedOut ? ReceiveResult::kTimedOut : ReceiveResult::kFailed;
  }
  header = ReadFrameHeader(bytes);
  if (header.magic != kFrameMagic) {
    LogLimited(kLogError, L"Bad frame magic 0x%08X - dropping connection", header.magic);
    return ReceiveResult::kBadMagic;
  }
  if (header.length > kFrameCap) {
    LogLimited(kLogError, L"Frame length %u exceeds cap - dropping connection", header.length);
    return ReceiveResult::kTooLong;
  }
  // The rules speak of plain payloads.
  const std::uint32_t overhead = seal_ ? seal_->Overhead() : 0;
  const std::uint32_t plainLength = header.length > overhead ? header.length - overhead : 0;
  if ((rules.type && header.type != *rules.type) || (rules.length && plainLength != *rules.length)) {
    return ReceiveResult::kUnexpected;
  }
  if (plainLength > rules.maxLength) return ReceiveResult::kTooLong;

  // The buffer grows as the bytes arrive, at most doubling what has come: a peer that announces
  // 16 MiB and sends a trickle holds a trickle of memory. The copies this costs add up to less than
  // the payload.
  const std::size_t length = header.length;
  std::size_t received = 0;
  while (received < length) {
    const std::size_t step = std::min(length - received, std::max(kFirstReceiveStep, received));
    if (payload.capacity() < received + step) payload.reserve(received + step);
    payload.resize(received + step);
    if (!Transfer(Direction::kReceive, payload.data() + received, step, rules.deadlineMicros, &timedOut)) {
      payload.clear();
      return timedOut ? ReceiveResult::kTimedOut : ReceiveResult::kFailed;
    }
    received += step;
  }
  if (seal_) {
    if (const char* why = seal_->Open(header, payload)) {
      Log(kLogWarning, L"Dropping a connection: %s", why);
      payload.clear();
      return ReceiveResult::kFailed;
    }
    header.length = static_cast<std::uint32_t>(payload.size());
  }
  return ReceiveResult::kOk;
}

}  // namespace tvx
