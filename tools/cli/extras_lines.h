// The JSON lines the headless host and viewer print for chat and file transfers, and the lines
// typed on standard input that become chat messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/chat_line.h"
#include "transfer/transfer_status.h"

namespace tvx::cli {

// {"chat":{"sequence":N,"sender":"..","text":"..","mine":B,"time":MICROS}}
std::string ChatJson(const ChatLine& line);
// {"transfer":{"viewer":N,"direction":"sending"|"receiving","offer":N,"state":"..","done":N,
//  "total":N,"bytes_per_second":N,"seconds_left":N,"peer":"..","files":N,"message":"..",
//  "saved":[..]}}; "viewer" only when `viewerId` is not 0.
std::string TransferJson(const TransferStatus& status, std::uint32_t viewerId = 0);
const char* TransferStateName(TransferState state);

// Prints each chat line once, in order.
class ChatPrinter {
 public:
  // The lines not printed yet, as JSON lines.
  std::vector<std::string> Take(const std::vector<ChatLine>& lines);

 private:
  std::uint32_t printed_ = 0;  // the highest sequence printed
};

// Prints a transfer when its state changes, and its progress at most every `gap`.
class TransferPrinter {
 public:
  explicit TransferPrinter(std::chrono::milliseconds gap = std::chrono::milliseconds(500)) : gap_(gap) {}
  std::vector<std::string> Take(const std::vector<TransferStatus>& statuses, std::uint32_t viewerId = 0);

 private:
  struct Shown {
    TransferState state{};
    std::uint64_t done = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::chrono::milliseconds gap_;
  std::map<std::tuple<std::uint32_t, int, std::uint32_t>, Shown> shown_;
};

// Lines typed on standard input, read by a thread of its own that is never joined (a read cannot
// be interrupted portably); the process ends it. The thread shares what it read with this object,
// so either may go first.
class InputLines {
 public:
  void Start();
  // The lines that came since the last call.
  std::vector<std::string> Take();
  // The input closed.
  bool Ended();

 private:
  struct Shared {
    std::mutex mutex;
    std::deque<std::string> lines;
    bool ended = false;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tvx::cli
