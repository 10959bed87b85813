// One TCP socket carrying Tavrix frames: a 12-byte header (magic "TVRX", type, flags, length) and
// the payload, up to the frame cap.
//
// Sending threads are serialised by a send lock so frames never interleave; one thread receives.
// A thread blocked on a silent peer notices Shutdown or a Close from another thread at once where
// the shutdown wakes its wait (POSIX), and within about 100 ms elsewhere: waits happen in slices
// that look at `closing` (sock::TransferWaitSliceMs), since a shutdown alone does not wake a
// blocked recv everywhere.
//
// Close from another thread while a send or receive is under way only shuts the socket down; the
// handle itself is released when the last call using it returns, so a handle number the system
// hands out again can never receive another connection's bytes.
//
// Once a channel is encrypted (StartSealing) every frame is sealed under the send lock and opened
// on receipt, so the code above sends and receives plain frames as before. A frame that fails to
// open ends the connection: the receive fails, with a log line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "net/frame_seal.h"
#include "net/socket_api.h"
#include "net/socket_slot.h"

namespace tvx {

inline constexpr std::uint32_t kFrameMagic = 0x58525654;  // "TVRX" read little-endian
inline constexpr std::uint32_t kFrameCap = 16777216;      // largest payload sent or accepted
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::size_t kMaxSocketCall = 1048576;    // bytes asked of one send or recv call
inline constexpr std::uint32_t kWaitSliceMs = 100;        // how often blocked waits look at `closing`
// A payload buffer grows ahead of the bytes that have arrived by at most this much or by what has
// arrived, whichever is more: a header alone never costs more memory than this.
inline constexpr std::size_t kFirstReceiveStep = 65536;

struct FrameHeader {
  std::uint32_t magic = kFrameMagic;
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint32_t length = 0;
};

void WriteFrameHeader(const FrameHeader& header, std::uint8_t out[kFrameHeaderSize]);
FrameHeader ReadFrameHeader(const std::uint8_t in[kFrameHeaderSize]);

// What a receive accepts beyond the framing itself. The first frame from a stranger is checked
// this way: a greeting of one type and exact size that must be complete by a deadline.
struct FrameRules {
  // The whole frame, header and payload, must be in by then (NowMicros); 0: no deadline. Unlike a
  // receive time-out, bytes dripping in do not move it.
  std::int64_t deadlineMicros = 0;
  // When set, a header of any other type or length fails at once, before any payload is read.
  std::optional<std::uint16_t> type;
  std::optional<std::uint32_t> length;
  // A longer announced payload fails at once (kTooLong); the frame cap always applies.
  std::uint32_t maxLength = kFrameCap;
};

enum class ReceiveResult {
  kOk,
  kFailed,      // peer gone, socket error, or the connection is closing
  kTimedOut,    // the deadline (or the receive time-out) passed first
  kBadMagic,    // not a Tavrix stream
  kTooLong,     // announced more than the cap or the rules allow
  kUnexpected,  // another type or length than the rules name
};

class Connection {
 public:
  Connection() = default;
  // Takes ownership of a connected socket (see Attach).
  explicit Connection(sock::Handle socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one header and `length` bytes of `data` (a bare header when length is 0). A payload above
  // the cap, or a non-zero length without data, is refused before anything is written.
  bool SendFrame(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length);
  // Sends one header and then each buffer in turn, all under one hold of the send lock; the
  // header's length is the sum of the buffers. For messages assembled from separate buffers.
  bool SendFrameParts(std::uint16_t type, std::uint16_t flags, std::span<const std::span<const std::uint8_t>> parts);
  // Bytes without a header. Only for a caller that holds the send lock (LockSending) and has already
  // sent a header that covers them with SendHeaderLocked. Both refuse on a sealed connection, where
  // a header cannot go out before its payload is sealed.
  bool SendRaw(const void* data, std::uint64_t length);
  bool SendHeaderLocked(std::uint16_t type, std::uint16_t flags, std::uint32_t length);
  [[nodiscard]] std::unique_lock<std::mutex> LockSending() { return std::unique_lock<std::mutex>(sendLock_); }
  // For a thread that must never wait on the peer (the host's streaming thread): frames sent in one
  // call, each sealed as SendFrame would. TryLockSending takes the send lock only when it is free;
  // with it held, SendFramesNowLocked hands the frames to the socket without waiting, and what the
  // socket does not take at once is kept and goes first with the next send of any thread (or
  // SendKept).
  struct OutgoingFrame {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::span<const std::uint8_t> payload;
  };
  enum class QuickSend { kSent, kKept, kFailed };
  [[nodiscard]] std::unique_lock<std::mutex> TryLockSending() {
    return std::unique_lock<std::mutex>(sendLock_, std::try_to_lock);
  }
  bool HasKeptLocked() const { return keptAt_ < kept_.size(); }
  QuickSend SendFramesNowLocked(std::span<const OutgoingFrame> frames);
  // Sends what SendFramesNowLocked kept, waiting as any send does; false when the connection failed.
  bool SendKept();
  // SendFrame for a caller that must not be held up: gives up (false) when the frame is not out
  // within `ms`, the wait for the send lock included. A frame given up half-way leaves a broken
  // stream, so the caller then ends the connection (a last goodbye before a shutdown).
  bool SendFrameWithin(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length,
                       std::uint32_t ms);

  // Reads one whole frame; `payload` is resized to exactly its length. False means the connection
  // is dead (peer gone, error, time-out, bad magic, length above the cap, or closing).
  //
  // The buffer grows as the payload arrives (see kFirstReceiveStep), never to the announced length
  // up front; after a failure it is empty.
  bool ReceiveFrame(FrameHeader& header, std::vector<std::uint8_t>& payload);
  // ReceiveFrame under `rules`, telling why it failed. A bad magic or a length above the cap is
  // logged (rate-limited: any peer can send them); the other failures are the caller's to log.
  ReceiveResult ReceiveFrame(const FrameRules& rules, FrameHeader& header, std::vector<std::uint8_t>& payload);
  // A deadline for every receive until it is cleared (0), for a greeting of several frames read by
  // code that calls plain ReceiveFrame. It takes the socket with it in MoveFrom.
  void SetReceiveDeadline(std::int64_t deadlineMicros) { receiveDeadline_.store(deadlineMicros); }
  // NowMicros() + ms, for FrameRules and SetReceiveDeadline.
  static std::int64_t DeadlineAfter(std::uint32_t ms);

  // TCP_NODELAY on and a 128 KiB send buffer.
  void TuneSocket();
  // 0 removes the time-out. A receive (send) fails when no byte arrives (leaves) for that long.
  void SetReceiveTimeout(std::uint32_t ms);
  void SetSendTimeout(std::uint32_t ms);

  // The first phase of ending a connection: sets `closing` and shuts the socket down both ways.
  // Blocked senders and receivers return false within about 100 ms. Join them, then Close.
  void Shutdown();
  // Closes the socket if there is one. Safe from any thread, any number of times.
  void Close();
  // Closes this connection's socket and takes over the other's socket, its time-outs, its seal and
  // the byte count. No thread may be using `other` meanwhile.
  void MoveFrom(Connection& other);
  // Closes any socket held and takes ownership of `socket`, switching it to non-blocking mode; the
  // connection is no longer sealed. No other thread may send or receive meanwhile.
  void Attach(sock::Handle socket);
  // Closes `socket` and clears it from the connection only if it is still the one held; false when
  // another thread closed or replaced it meanwhile (the dial code uses this).
  bool CloseIfCurrent(sock::Handle socket);

  // From now on every frame sent is sealed and every frame received opened by `seal`. Called by the
  // thread that ran the key exchange, before any other thread sends or receives on the connection.
  void StartSealing(std::unique_ptr<FrameSeal> seal);
  bool IsSealed() const { return seal_ != nullptr; }

  // `closing` cancels a dial and ends blocked transfers; the owner sets it before a shutdown.
  void SetClosing(bool closing) { closing_.store(closing ? 1 : 0); }
  bool IsClosing() const { return closing_.load() != 0; }

  bool IsOpen() const { return socket_.load() != sock::kInvalid; }
  sock::Handle socket() const { return socket_.load(); }

  // Holds the current socket open for the duration of one platform call; false when the
  // connection has no socket.
  using SocketUse = SocketSlot::Use;
  SocketUse Use() { return socket_.Acquire(); }
  std::uint64_t BytesSent() const { return bytesSent_.load(std::memory_order_relaxed); }

 private:
  enum class Direction { kSend, kReceive };
  // Moves all `length` bytes in calls of at most 1 MiB, waiting in slices between them; gives up at
  // `deadlineMicros` (NowMicros) unless that is 0. `timedOut` (when given) tells a deadline or
  // time-out from other failures.
  bool Transfer(Direction direction, std::uint8_t* data, std::uint64_t length, std::int64_t deadlineMicros = 0,
                bool* timedOut = nullptr);
  // The same for several buffers in order; a send hands two of them to one call.
  struct Piece {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
  };
  bool Transfer(Direction direction, std::span<Piece> pieces, std::int64_t deadlineMicros, bool* timedOut = nullptr);
  bool SendLocked(const void* data, std::uint64_t length, std::int64_t deadlineMicros = 0);
  // Header and payload with the send lock held.
  bool SendFrameLocked(std::uint16_t type, std::uint16_t flags, const void* data, std::uint32_t length,
                       std::int64_t deadlineMicros);
  // Seals (when sealed) and appends one frame, header and payload, to `out`; false when it cannot.
  bool AppendFrameLocked(const OutgoingFrame& frame, std::vector<std::uint8_t>& out);
  // The payload that goes out for `plain`: itself, or sealed into sealed_ with `header`'s length
  // set to match; nothing when sealing failed (logged).
  std::optional<std::span<const std::uint8_t>> SealLocked(FrameHeader& header, std::span<const std::uint8_t> plain);
  bool SendKeptLocked(std::int64_t deadlineMicros);

  SocketSlot socket_;
  std::atomic<std::uint8_t> closing_{0};
  std::mutex sendLock_;
  // Set before the threads that use the connection start; the seal's two directions are used by
  // the senders (under the send lock) and the one receiver apart.
  std::unique_ptr<FrameSeal> seal_;
  std::vector<std::uint8_t> sealed_;    // under the send lock: the sealed payload being sent
  std::vector<std::uint8_t> gathered_;  // under the send lock: SendFrameParts' buffers in one
  // Under the send lock: frames SendFramesNowLocked could not hand over at once, from keptAt_ on.
  std::vector<std::uint8_t> kept_;
  std::size_t keptAt_ = 0;
  std::atomic<std::uint64_t> bytesSent_{0};
  std::atomic<std::uint32_t> receiveTimeoutMs_{0};
  std::atomic<std::uint32_t> sendTimeoutMs_{0};
  std::atomic<std::int64_t> receiveDeadline_{0};
};

}  // namespace tvx
