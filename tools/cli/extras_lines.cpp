/*
 * Turns chat lines and transfer statuses into one-line JSON objects, and reads lines typed on
 * stdin on a detached thread. ChatPrinter and TransferPrinter remember what they already emitted,
 * so a caller can pass them the full current lists on every loop pass and get back only new or
 * changed lines. InputLines gives its reader thread a shared_ptr to the mutex-guarded queue, so
 * the thread and the object can outlive each other. Take drains the queue and Ended reports that
 * the input closed.
 */
#include "extras_lines.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <tuple>

#include "cli_text.h"
#include "foundation/text.h"

namespace tvx::cli {

const char* TransferStateName(TransferState state) {
  switch (state) {
    case TransferState::kWaitingForAnswer: return "waiting for answer";
    case TransferState::kWaitingForDecision: return "waiting for decision";
    case TransferState::kRunning: return "running";
    case TransferState::kComplete: return "complete";
    case TransferState::kDeclined: return "declined";
    case TransferState::kCancelled: return "cancelled";
    case TransferState::kFailed: return "failed";
  }
  // Reached only for a value that is not one of the listed cases.
  return "unknown";
}

std::string ChatJson(const ChatLine& line) {
  return "{\"chat\":{\"sequence\":" + std::to_string(line.sequence) + ",\"sender\":" +
         JsonString(WideToUtf8(line.sender)) + ",\"text\":" + JsonString(WideToUtf8(line.text)) +
         ",\"mine\":" + (line.mine ? "true" : "false") + ",\"time\":" + std::to_string(line.timeMicros) + "}}";
}

std::string TransferJson(const TransferStatus& s, std::uint32_t viewerId) {
  std::string line = "{\"transfer\":{";
  if (viewerId != 0) line += "\"viewer\":" + std::to_string(viewerId) + ",";
  line += "\"direction\":\"" + std::string(s.direction == TransferDirection::kSending ? "sending" : "receiving") +
          "\",\"offer\":" + std::to_string(s.offer) + ",\"state\":\"" + TransferStateName(s.state) +
          "\",\"done\":" + std::to_string(s.doneBytes) + ",\"total\":" + std::to_string(s.totalBytes) +
          ",\"bytes_per_second\":" + std::to_string(s.bytesPerSecond) +
          ",\"seconds_left\":" + std::to_string(s.secondsLeft) + ",\"peer\":" + JsonString(WideToUtf8(s.peerName)) +
          ",\"files\":" + std::to_string(s.files.size()) + ",\"message\":" + JsonString(WideToUtf8(s.message)) +
          ",\"saved\":[";
  for (std::size_t i = 0; i < s.saved.size(); ++i) {
    if (i != 0) line += ",";
    line += JsonString(WideToUtf8(s.saved[i].wstring()));
  }
  return line + "]}}";
}

std::vector<std::string> ChatPrinter::Take(const std::vector<ChatLine>& lines) {
  std::vector<std::string> out;
  for (const ChatLine& line : lines) {
    if (line.sequence <= printed_) continue;
    printed_ = line.sequence;
    out.push_back(ChatJson(line));
  }
  return out;
}

std::vector<std::string> TransferPrinter::Take(const std::vector<TransferStatus>& statuses, std::uint32_t viewerId) {
  std::vector<std::string> out;
  const auto now = std::chrono::steady_clock::now();
  for (const TransferStatus& s : statuses) {
    // The offer number alone does not pick a transfer; the viewer and the direction are part of
    // the key, so the same offer number for another viewer or direction is tracked apart.
    const auto key = std::make_tuple(viewerId, static_cast<int>(s.direction), s.offer);
    const auto found = shown_.find(key);
    const bool changedState = found == shown_.end() || found->second.state != s.state;
    // Progress alone prints only when the done bytes moved and gap_ has passed since the last
    // printed line. With 500 ms, new bytes 300 ms after a print are skipped and new bytes 600 ms
    // after it are printed; a state change prints at once.
    const bool progressed = found != shown_.end() && found->second.done != s.doneBytes && now - found->second.at >= gap_;
    if (!changedState && !progressed) continue;
    // Only printed statuses are recorded, so the gap counts from the last line shown, not from the
    // last status seen.
    shown_[key] = Shown{s.state, s.doneBytes, now};
    out.push_back(TransferJson(s, viewerId));
  }
  return out;
}

void InputLines::Start() {
  // The lambda captures the shared_ptr by value, so the queue stays alive for the detached thread
  // after this object is gone.
  std::thread([shared = shared_] {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
      if (c != '\n') {
        // A message is at most 16,384 bytes; longer lines are cut there.
        if (c != '\r' && line.size() < 16384) line.push_back(static_cast<char>(c));
        continue;
      }
      // Each newline queues a line, even an empty one. Because '\r' was dropped above, CRLF input
      // gives the same lines as LF input.
      std::lock_guard lock(shared->mutex);
      shared->lines.push_back(std::move(line));
      line.clear();
    }
    // A final line without a newline is still queued, in the same locked step that sets ended.
    std::lock_guard lock(shared->mutex);
    if (!line.empty()) shared->lines.push_back(std::move(line));
    shared->ended = true;
  }).detach();
}

std::vector<std::string> InputLines::Take() {
  std::lock_guard lock(shared_->mutex);
  // Copying and clearing happen under one lock, so a line is neither returned twice nor lost
  // between the copy and the clear.
  std::vector<std::string> out(shared_->lines.begin(), shared_->lines.end());
  shared_->lines.clear();
  return out;
}

bool InputLines::Ended() {
  std::lock_guard lock(shared_->mutex);
  return shared_->ended;
}

}  // namespace tvx::cli
