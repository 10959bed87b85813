// The session extras: chat on the pointer channel and files on a third connection, which a host
// offers only to a viewer that set bit 2 of its HELLO's frame flags (kHelloFlagExtras) and only in
// an encrypted session. All fields are little-endian; texts are UTF-8.
//
// Pointer channel:
//   0xB0 session extras     host -> viewer, first of the extension messages: u32 features (bit 0
//                           chat, bit 1 files), u8 name length, the host's display name (<= 64),
//                           the 16-byte files ticket.
//   0xB1 chat say           viewer -> host: u32 length, text (1..16,384 bytes).
//   0xB2 chat line          host -> viewer: u32 sequence, u64 time (Unix microseconds), u32 sender
//                           id (0 the person at the host), u8 name length, name (<= 64), u32
//                           length, text (1..16,384 bytes).
//   0xB3 files wanted       host -> viewer, empty: open the files channel.
//
// Files channel (HELLO channel byte kFilesChannel), either direction; each side numbers its own
// offers from 1:
//   0xC0 offer      u32 offer, u32 count, u64 total, u8 name length, sender's name, then count x
//                   { u64 size, u16 name length, name }.
//   0xC1 answer     u32 offer, u8 1 accept / 0 decline.
//   0xC2 chunk      u32 offer, u32 file index, u64 offset, data (1..65,536 bytes).
//   0xC3 end        u32 offer, u32 file index, 32-byte hash of the file's bytes.
//   0xC4 cancel     u32 offer, u8 which (0 the writer's own offer, 1 one it receives), u32 reason.
//   0xC5 progress   u32 offer, u64 bytes received and written.
//   0xC6 complete   u32 offer.
//   0xC7 ticket     viewer -> host, the first frame once the channel is sealed: the 16-byte files
//                   ticket of the session's 0xB0. The nonce that pairs the channels travels in
//                   clear text in the greeting; the ticket, sent only sealed, makes sure that the
//                   viewer of that session and nobody else opens its files channel.
//
// Decode checks the layout only: it never reads past the payload, checks every count against the
// payload size before allocating, and fails when a length field breaks its row's bounds. The
// offer's own limits (count, total, sizes, names) are the receiver's to judge (OfferLimitsHold).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/message_types.h"

namespace tvx {

inline constexpr std::uint16_t kHelloFlagExtras = 0x0004;
inline constexpr std::uint8_t kFilesChannel = 2;

inline constexpr std::uint16_t kSessionExtras = 0xB0;
inline constexpr std::uint16_t kChatSay = 0xB1;
inline constexpr std::uint16_t kChatLine = 0xB2;
inline constexpr std::uint16_t kFilesChannelWanted = 0xB3;

inline constexpr std::uint16_t kFileOffer = 0xC0;
inline constexpr std::uint16_t kFileAnswer = 0xC1;
inline constexpr std::uint16_t kFileChunk = 0xC2;
inline constexpr std::uint16_t kFileEnd = 0xC3;
inline constexpr std::uint16_t kFileCancel = 0xC4;
inline constexpr std::uint16_t kFileProgress = 0xC5;
inline constexpr std::uint16_t kFileComplete = 0xC6;
inline constexpr std::uint16_t kFilesTicket = 0xC7;

inline constexpr std::uint32_t kExtrasChat = 0x01;
inline constexpr std::uint32_t kExtrasFiles = 0x02;

inline constexpr std::size_t kExtrasNameMaxBytes = 64;
inline constexpr std::size_t kChatMaxBytes = 16384;
inline constexpr std::size_t kChatMaxUnits = 4096;  // UTF-16 units of one message
inline constexpr std::uint32_t kOfferMaxFiles = 1000;
inline constexpr std::uint64_t kOfferMaxBytes = 64ull << 30;
inline constexpr std::size_t kOfferNameMaxBytes = 1024;
inline constexpr std::size_t kChunkMaxBytes = 65536;
inline constexpr std::size_t kFileHashSize = 32;
inline constexpr std::size_t kFileChunkHeaderSize = 16;

using FilesTicket = std::array<std::uint8_t, 16>;

struct SessionExtras {
  std::uint32_t features = 0;
  std::string name;  // at most 64 bytes on the wire; longer is cut
  FilesTicket ticket{};

  bool operator==(const SessionExtras&) const = default;
};
Bytes Encode(const SessionExtras& message);
bool Decode(ByteSpan payload, SessionExtras& out);

// 0xC7: exactly the ticket's 16 bytes.
Bytes EncodeFilesTicket(const FilesTicket& ticket);
bool DecodeFilesTicket(ByteSpan payload, FilesTicket& out);
// In constant time, so the comparison tells nothing of how much of a guess was right.
bool SameFilesTicket(const FilesTicket& a, const FilesTicket& b);

struct ChatSay {
  std::string text;

  bool operator==(const ChatSay&) const = default;
};
// Empty (send nothing) when the text is empty or above 16,384 bytes.
Bytes Encode(const ChatSay& message);
bool Decode(ByteSpan payload, ChatSay& out);

struct ChatLineMessage {
  std::uint32_t sequence = 0;
  std::int64_t timeMicros = 0;
  std::uint32_t senderId = 0;
  std::string name;  // at most 64 bytes on the wire; longer is cut
  std::string text;

  bool operator==(const ChatLineMessage&) const = default;
};
// Empty when the text is empty or above 16,384 bytes.
Bytes Encode(const ChatLineMessage& message);
bool Decode(ByteSpan payload, ChatLineMessage& out);

struct FileOfferEntry {
  std::uint64_t size = 0;
  std::string name;  // as offered; the receiver reduces it to a plain file name

  bool operator==(const FileOfferEntry&) const = default;
};
struct FileOffer {
  std::uint32_t offer = 0;
  std::uint64_t totalBytes = 0;
  std::string sender;  // at most 64 bytes on the wire; longer is cut
  std::vector<FileOfferEntry> files;

  bool operator==(const FileOffer&) const = default;
};
// Empty when it cannot be written: more than 65,535-byte names or more files than fit a frame.
Bytes Encode(const FileOffer& message);
bool Decode(ByteSpan payload, FileOffer& out);
// 1..1,000 files, total at most 64 GiB and equal to the sizes' sum, names 1..1,024 bytes.
bool OfferLimitsHold(const FileOffer& offer);

struct FileAnswer {
  std::uint32_t offer = 0;
  bool accept = false;

  bool operator==(const FileAnswer&) const = default;
};
Bytes Encode(const FileAnswer& message);
bool Decode(ByteSpan payload, FileAnswer& out);

struct FileChunk {
  std::uint32_t offer = 0;
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  ByteSpan data;  // points into the payload it was read from (or the caller's bytes on encode)
};
// The 16-byte header a chunk's data follows, for a sender that sends the two as separate parts.
std::array<std::uint8_t, kFileChunkHeaderSize> EncodeChunkHeader(std::uint32_t offer, std::uint32_t file,
                                                                 std::uint64_t offset);
// Empty when the data is empty or above 65,536 bytes.
Bytes Encode(const FileChunk& message);
// False also for no data or more than 65,536 bytes of it.
bool Decode(ByteSpan payload, FileChunk& out);

using FileHash = std::array<std::uint8_t, kFileHashSize>;
struct FileEnd {
  std::uint32_t offer = 0;
  std::uint32_t file = 0;
  FileHash hash{};

  bool operator==(const FileEnd&) const = default;
};
Bytes Encode(const FileEnd& message);
bool Decode(ByteSpan payload, FileEnd& out);

enum TransferReason : std::uint32_t {
  kTransferCancelled = 1,
  kTransferDeclined = 2,
  kTransferTooMuchData = 3,
  kTransferOutOfOrder = 4,
  kTransferBadName = 5,
  kTransferDamaged = 6,
  kTransferNotWritable = 7,
  kTransferNotReadable = 8,
  kTransferBadOffer = 9,
  kTransferConnectionLost = 10,  // never sent: shown when the files channel breaks
};
// The text both sides show for a reason; an unknown one reads as a plain cancel.
const wchar_t* TransferReasonText(std::uint32_t reason);

struct FileCancel {
  std::uint32_t offer = 0;
  // The writer's own offer (it sends) or one it receives: offers are numbered by each side apart.
  bool theirs = false;
  std::uint32_t reason = kTransferCancelled;

  bool operator==(const FileCancel&) const = default;
};
Bytes Encode(const FileCancel& message);
// False also for a `which` byte other than 0 or 1.
bool Decode(ByteSpan payload, FileCancel& out);

struct FileProgress {
  std::uint32_t offer = 0;
  std::uint64_t bytes = 0;

  bool operator==(const FileProgress&) const = default;
};
Bytes Encode(const FileProgress& message);
bool Decode(ByteSpan payload, FileProgress& out);

struct FileComplete {
  std::uint32_t offer = 0;

  bool operator==(const FileComplete&) const = default;
};
Bytes Encode(const FileComplete& message);
bool Decode(ByteSpan payload, FileComplete& out);

}  // namespace tvx
