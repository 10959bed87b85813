/*
 * Tests FileChannel end to end: two channels joined over a real loopback connection, each
 * receiving into an "in" folder under its own temporary folder. A test offers files from one side,
 * then polls Statuses until the transfer reaches a wanted state. It then compares saved paths,
 * messages, byte counts, file hashes and the receiving folder's entries. Source files are
 * generated and hashed block by block, so even 300 MB files are never held whole. On Linux, the
 * large test also checks the growth of peak resident memory.
 */
#include "transfer/file_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "net/loopback.h"
#include "support/temp_folder.h"
#include "transfer/disk_file_store.h"
#include "transfer/stream_hash.h"

// The memory figure of the large transfer is the process's peak resident size: ASan's quarantine of
// freed blocks would otherwise count every chunk buffer ever freed. No effect in other builds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }

namespace tvx {
namespace {

namespace fs = std::filesystem;
using Answer = FileChannelOptions::Answer;

// 1 << 20 = 1,048,576 bytes, the block size for generating and hashing files.
constexpr std::uint64_t kMiB = 1u << 20;

// Writes `size` bytes of a pattern in pieces and returns their hash.
StreamHash::Digest WriteGenerated(const fs::path& path, std::uint64_t size) {
  // Writes and hashes one block at a time, so the hash covers exactly the bytes written.
  std::ofstream out(path, std::ios::binary);
  StreamHash hash;
  std::vector<std::uint8_t> block(kMiB);
  for (std::uint64_t at = 0; at < size;) {
    // The last block is shortened. For 3 MiB + 7 that is three full blocks and one of 7 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    // Each byte depends on its offset in the file, not in the block, so a repeated or shifted
    // block would change the hash.
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::uint8_t>((at + i) * 2654435761u >> 13);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    hash.Add(block.data(), n);
    at += n;
  }
  return hash.Finish();
}

StreamHash::Digest HashOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  StreamHash hash;
  std::vector<char> block(kMiB);
  // The final short read sets failbit, but gcount is still above 0, so those bytes are hashed too.
  // The loop ends when a read returns nothing.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    hash.Add(reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(in.gcount()));
  }
  return hash.Finish();
}

// Peak resident size in bytes since the last reset, where the system tells it (Linux); the reset
// makes the figure this test's own rather than the process's whole life's.
std::optional<std::uint64_t> PeakResidentBytes(bool reset) {
  // Without /proc the writes and reads fail quietly, and the function returns nullopt.
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmHWM is given in kB, so the figure is multiplied by 1024. stoull skips the leading spaces
    // and stops before " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ignored;
  // The error code turns a missing folder into an empty list, which lets tests poll for a download
  // folder that does not exist yet.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) entries.push_back(entry.path().filename());
  return entries;
}

// Two file channels over one loopback connection: "viewer" dialed, "host" accepted.
struct ChannelPair {
  // Each side receives into "in" under its own folder, and nothing creates it ahead of time. The
  // declined-offer test relies on that.
  testing::TempFolder viewerFolder{"tvx-viewer-"};
  testing::TempFolder hostFolder{"tvx-host-"};
  // Both channels' change callbacks raise it; tests only check that it rose.
  std::atomic<int> changes{0};
  std::unique_ptr<FileChannel> viewer;
  std::unique_ptr<FileChannel> host;

  // attach=false leaves both channels unconnected, so offers can be made before Attach.
  explicit ChannelPair(Answer hostAnswer, Answer viewerAnswer = Answer::kAsk, bool attach = true) {
    viewer = std::make_unique<FileChannel>(
        FileChannelOptions{L"Viewer", L"Host", viewerFolder.path() / "in", viewerAnswer, [this] { ++changes; }});
    host = std::make_unique<FileChannel>(
        FileChannelOptions{L"Host", L"Viewer", hostFolder.path() / "in", hostAnswer, [this] { ++changes; }});
    if (attach) Attach();
  }

  void Attach() {
    const testing::ConnectionPair pair = testing::MakePair();
    auto dialed = std::make_unique<Connection>();
    auto accepted = std::make_unique<Connection>();
    // Moves each end out of the loopback pair into a Connection that the channel then owns.
    dialed->MoveFrom(*pair.dialed);
    accepted->MoveFrom(*pair.accepted);
    viewer->Attach(std::move(dialed));
    host->Attach(std::move(accepted));
  }

  // Returns a copy of the first status with this direction and offer, or nullopt if the channel
  // lists none.
  static std::optional<TransferStatus> Find(const FileChannel& channel, TransferDirection direction, std::uint32_t offer) {
    for (const TransferStatus& status : channel.Statuses()) {
      if (status.direction == direction && status.offer == offer) return status;
    }
    return std::nullopt;
  }

  // Waits until the transfer's state on `channel` is `state` (or time runs out).
  static TransferStatus WaitFor(const FileChannel& channel, TransferDirection direction, std::uint32_t offer,
                                TransferState state, int seconds = 300) {
    // Polls every 2 ms. The 300 s default leaves room for the large transfers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::optional<TransferStatus> status;
    while (std::chrono::steady_clock::now() < deadline) {
      status = Find(channel, direction, offer);
      if (status && status->state == state) return *status;
      // A finished state other than the one wanted ends the wait at once, rather than running out
      // the deadline.
      if (status && TransferFinished(status->state)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "transfer " << offer << " is in state " << (status ? static_cast<int>(status->state) : -1)
                  << ", not " << static_cast<int>(state) << (status ? " " + std::string(status->message.begin(), status->message.end()) : "");
    // After a failure, returns the last status seen, or an empty one, so the caller's checks still
    // run and report.
    return status.value_or(TransferStatus{});
  }
};

// Offer returns 0 on failure and explains why in `error`, which is printed with the failed check.
std::uint32_t OfferOrFail(FileChannel& channel, const std::vector<fs::path>& files) {
  std::wstring error;
  const std::uint32_t offer = channel.Offer(files, error);
  EXPECT_NE(offer, 0u) << std::string(error.begin(), error.end());
  return offer;
}

TEST(FileChannelTest, SmallFilesArriveIdentical) {
  ChannelPair pair(Answer::kAcceptAll);
  const fs::path empty = pair.viewerFolder.path() / "empty.dat";
  const fs::path one = pair.viewerFolder.path() / "one.bin";
  const fs::path some = pair.viewerFolder.path() / "some.bin";
  WriteGenerated(empty, 0);
  WriteGenerated(one, 1);
  WriteGenerated(some, 200000);
  const std::uint32_t offer = OfferOrFail(*pair.viewer, {empty, one, some});
  const TransferStatus sent = ChannelPair::WaitFor(*pair.viewer, TransferDirection::kSending, offer, TransferState::kComplete);
  // doneBytes counts file bytes only: 0 + 1 + 200000 = 200001.
  EXPECT_EQ(sent.doneBytes, 200001u);
  const TransferStatus received =
      ChannelPair::WaitFor(*pair.host, TransferDirection::kReceiving, offer, TransferState::kComplete);
  EXPECT_EQ(received.peerName, L"Viewer");
  ASSERT_EQ(received.saved.size(), 3u);
  const fs::path in = pair.hostFolder.path() / "in";
  // saved lists the final paths in the order the files were offered.
  EXPECT_EQ(received.saved[0], in / "empty.dat");
  EXPECT_EQ(fs::file_size(in / "empty.dat"), 0u);
  EXPECT_EQ(fs::file_size(in / "one.bin"), 1u);
  EXPECT_EQ(HashOf(in / "one.bin"), HashOf(one));
  EXPECT_EQ(HashOf(in / "some.bin"), HashOf(some));
  // Three files and no ".tavrix-part" entry.
  EXPECT_EQ(Entries(in).size(), 3u) << "no partial file is left";
  EXPECT_GT(pair.changes.load(), 0);
}

TEST(FileChannelTest, ALargeFileStreamsWithBoundedMemory) {
  ChannelPair pair(Answer::kAcceptAll);
  const fs::path source = pair.viewerFolder.path() / "large.bin";
  // 300,000,000 bytes, about 286 MiB, the whole-file figure in the bound below.
  const std::uint64_t size = 300'000'000;
  const StreamHash::Digest expected = WriteGenerated(source, size);
  // Reset after the source is generated, so writing it does not count toward the growth.
  const std::optional<std::uint64_t> before = PeakResidentBytes(true);
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t offer = OfferOrFail(*pair.viewer, {source});
  const TransferStatus received =
      ChannelPair::WaitFor(*pair.host, TransferDirection::kReceiving, offer, TransferState::kComplete);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::optional<std::uint64_t> after = PeakResidentBytes(false);
  ASSERT_EQ(received.saved.size(), 1u);
  EXPECT_EQ(fs::file_size(received.saved[0]), size);
  EXPECT_EQ(HashOf(received.saved[0]), expected);
  ChannelPair::WaitFor(*pair.viewer, TransferDirection::kSending, offer, TransferState::kComplete);
  if (before && after) {
    // Clamped at 0 in case the reading after is below the one before.
    const std::uint64_t growth = *after > *before ? *after - *before : 0;
    std::printf("300 MB over loopback in %.1f s; peak resident size grew by %.1f MiB\n", seconds,
                static_cast<double>(growth) / kMiB);
    // Both ends stream in 64 KiB pieces with at most 4 MiB in flight; a file held whole would be 286 MiB.
    EXPECT_LT(growth, 48 * kMiB);
  } else {
    std::printf("300 MB over loopback in %.1f s; this system does not tell the peak resident size\n", seconds);
  }
}

TEST(FileChannelTest, ADeclinedOfferSendsNothing) {
  // With kAsk on the host, the offer stays in kWaitingForDecision until Answer is called.
  ChannelPair pair(Answer::kAsk);
  const fs::path source = pair.viewerFolder.path() / "a.bin";
  WriteGenerated(source, 5 * kMiB);
  const std::uint32_t offer = OfferOrFail(*pair.viewer, {source});
  const TransferStatus asked =
      ChannelPair::WaitFor(*pair.host, TransferDirection::kReceiving, offer, TransferState::kWaitingForDecision);
  // 5 * kMiB is shown as 5.0 MB, so the prompt's MB is 1,048,576 bytes.
  EXPECT_EQ(OfferPrompt(asked), L"Viewer wants to send you 1 file (5.0 MB)");
  pair.host->Answer(offer, false);
  const TransferStatus sent = ChannelPair::WaitFor(*pair.viewer, TransferDirection::kSending, offer, TransferState::kDeclined);
  EXPECT_EQ(sent.message, L"The files were declined.");
  EXPECT_EQ(sent.doneBytes, 0u);
  // Nothing was written: the download folder was never even made.
  EXPECT_FALSE(fs::exists(pair.hostFolder.path() / "in"));
}

TEST(FileChannelTest, CancelOnEitherSideRemovesThePartialFile) {
  // Runs the same transfer twice, cancelling from each side in turn. SCOPED_TRACE tells which run
  // failed.
  for (const bool senderCancels : {true, false}) {
    SCOPED_TRACE(senderCancels ? "the sender cancels" : "the receiver cancels");
    // The host sends this time, to the viewer, which accepts every offer.
    ChannelPair pair(Answer::kAsk, Answer::kAcceptAll);
    const fs::path source = pair.hostFolder.path() / "large.bin";
    WriteGenerated(source, 256 * kMiB);
    const std::uint32_t offer = OfferOrFail(*pair.host, {source});
    const fs::path in = pair.viewerFolder.path() / "in";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits up to 60 s for the partial file to appear, the sign that data has started to arrive.
    while (std::chrono::steady_clock::now() < deadline && Entries(in).empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Exactly the partial file and no finished file, so the cancel lands while the transfer is
    // under way.
    ASSERT_EQ(Entries(in), std::vector<fs::path>{"large.bin.tavrix-part"});
    if (senderCancels) {
      pair.host->Cancel(TransferDirection::kSending, offer);
    } else {
      pair.viewer->Cancel(TransferDirection::kReceiving, offer);
    }
    // Whichever side cancels, both must reach kCancelled, so the cancel has to cross the
    // connection.
    const TransferStatus sent = ChannelPair::WaitFor(*pair.host, TransferDirection::kSending, offer, TransferState::kCancelled);
    const TransferStatus received =
        ChannelPair::WaitFor(*pair.viewer, TransferDirection::kReceiving, offer, TransferState::kCancelled);
    EXPECT_EQ(sent.message, L"The transfer was cancelled.");
    EXPECT_EQ(received.message, L"The transfer was cancelled.");
    EXPECT_LT(received.doneBytes, 256 * kMiB);
    // The receiver deleted the partial file on cancelling.
    EXPECT_TRUE(Entries(in).empty());
  }
}

TEST(FileChannelTest, BothWaysAtOnceAndAnOfferMadeBeforeTheConnection) {
  ChannelPair pair(Answer::kAcceptAll, Answer::kAcceptAll, false);
  const fs::path fromViewer = pair.viewerFolder.path() / "v.bin";
  const fs::path fromHost = pair.hostFolder.path() / "h.bin";
  // The extra 7 and 1 bytes keep the sizes off whole MiB, so each file ends in a short final
  // block.
  WriteGenerated(fromViewer, 3 * kMiB + 7);
  WriteGenerated(fromHost, 2 * kMiB + 1);
  // Offers wait until the channel is there.
  const std::uint32_t viewerOffer = OfferOrFail(*pair.viewer, {fromViewer});
  const std::uint32_t hostOffer = OfferOrFail(*pair.host, {fromHost});
  // Offer succeeds while unattached; both offers go out once Attach runs.
  EXPECT_FALSE(pair.viewer->Attached());
  pair.Attach();
  EXPECT_TRUE(pair.viewer->Attached());
  // Both transfers share the one connection, running in opposite directions.
  ChannelPair::WaitFor(*pair.host, TransferDirection::kReceiving, viewerOffer, TransferState::kComplete);
  ChannelPair::WaitFor(*pair.viewer, TransferDirection::kReceiving, hostOffer, TransferState::kComplete);
  EXPECT_EQ(HashOf(pair.hostFolder.path() / "in" / "v.bin"), HashOf(fromViewer));
  EXPECT_EQ(HashOf(pair.viewerFolder.path() / "in" / "h.bin"), HashOf(fromHost));
}

TEST(FileChannelTest, ALostConnectionEndsTheTransferOnBothSides) {
  ChannelPair pair(Answer::kAcceptAll);
  const fs::path source = pair.viewerFolder.path() / "large.bin";
  WriteGenerated(source, 256 * kMiB);
  const std::uint32_t offer = OfferOrFail(*pair.viewer, {source});
  const fs::path in = pair.hostFolder.path() / "in";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && Entries(in).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Stopping the viewer drops the connection. The host must then fail the transfer within 30 s,
  // delete its partial file and report itself unattached.
  pair.viewer->Stop();
  EXPECT_FALSE(pair.viewer->Attached());
  const TransferStatus received =
      ChannelPair::WaitFor(*pair.host, TransferDirection::kReceiving, offer, TransferState::kFailed, 30);
  EXPECT_EQ(received.message, L"The connection was lost.");
  EXPECT_TRUE(Entries(in).empty());
  EXPECT_FALSE(pair.host->Attached());
}

TEST(FileChannelTest, FilesThatCannotBeOffered) {
  ChannelPair pair(Answer::kAsk, Answer::kAsk, false);
  std::wstring error;
  // A missing file makes the whole offer fail with 0, and the message names the file by its
  // filename only.
  EXPECT_EQ(pair.viewer->Offer({pair.viewerFolder.path() / "missing.txt"}, error), 0u);
  EXPECT_EQ(error, L"missing.txt could not be read.");
  // A folder is refused as well, and neither failed offer leaves a status behind.
  EXPECT_EQ(pair.viewer->Offer({pair.viewerFolder.path()}, error), 0u);
  EXPECT_TRUE(pair.viewer->Statuses().empty());
}

}  // namespace
}  // namespace tvx
