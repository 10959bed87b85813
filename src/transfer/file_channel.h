// One files connection, both directions: our offers go out and their chunks stream from disk; the
// other side's offers wait for our person's answer and their chunks stream to disk. A reader and a
// writer thread run the connection around a FileExchange, which holds every rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/connection.h"
#include "transfer/transfer_status.h"

namespace tvx {

struct FileChannelOptions {
  std::wstring localName;                 // our name in offers
  std::wstring peerName;                  // whom our offers go to, for their statuses
  std::filesystem::path downloadFolder;   // where accepted files land
  enum class Answer { kAsk, kAcceptAll, kDeclineAll } answer = Answer::kAsk;
  std::function<void()> changed;          // a status changed (called with no lock held)
};

class FileChannel {
 public:
  explicit FileChannel(FileChannelOptions options);
  ~FileChannel();                          // Stop()
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;

  void Attach(std::unique_ptr<Connection> connection);  // starts the threads; sends what waits
  bool Attached() const;
  // Checks the files (exist, readable, limits) and queues the offer; sent once attached.
  // Returns the offer number, 0 with `error` set (a program text) when refused.
  std::uint32_t Offer(const std::vector<std::filesystem::path>& files, std::wstring& error);
  void Answer(std::uint32_t offer, bool accept);
  void Cancel(TransferDirection direction, std::uint32_t offer);
  std::vector<TransferStatus> Statuses() const;
  // Later offers follow these (the engines' settings change while a session runs).
  void SetAnswer(FileChannelOptions::Answer answer);
  void SetDownloadFolder(const std::filesystem::path& folder);
  void Stop();   // ends the threads and every transfer, partial files removed

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
