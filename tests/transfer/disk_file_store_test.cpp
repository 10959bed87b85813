/*
 * Tests DiskFileStore and RenameNoReplace against a real temporary folder. A received file is
 * written under its name plus ".tavrix-part", and Commit moves it to the first free name,
 * numbering it if the name is taken. A file dropped without Commit is deleted. Open reads existing
 * regular files only, and a rename never overwrites. The helpers read and write whole files in
 * binary mode and count folder entries, so a leftover partial file shows up in the counts.
 */
#include "transfer/disk_file_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/text.h"
#include "support/temp_folder.h"
#include "transfer/disk_file.h"
#include "transfer/path_text.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the bytes compare exactly with what was written.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Views the string's bytes without copying. Span("partial data") builds a temporary string that
// lives until the end of the full expression, so it outlives the Write call.
ByteSpan Span(const std::string& text) {
  return ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Counts every entry, partial files included, so the expected totals also prove that no
// ".tavrix-part" file is left.
std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DiskFileStoreTest, APartialFileIsPlacedWithoutReplacingAnything) {
  testing::TempFolder temp("tvx-store-");
  // Neither "Downloads" nor "Tavrix" exists yet, so Create must make both levels.
  const fs::path folder = temp.path() / "Downloads" / "Tavrix";  // made when needed
  DiskFileStore store;

  // Three files of one name: the first takes it, the others are numbered; none is replaced.
  const std::string texts[] = {"first", "second", "third"};
  const char* const placed[] = {"report.txt", "report (2).txt", "report (3).txt"};
  // The partial name is report.txt.tavrix-part on every pass, because each Commit moves the
  // previous one away. Only the committed names are numbered: at i=1 report.txt is taken, so the
  // file lands as "report (2).txt".
  for (int i = 0; i < 3; ++i) {
    auto file = store.Create(folder, L"report.txt");
    ASSERT_NE(file, nullptr);
    // The partial file already exists right after Create, before any byte is written.
    EXPECT_TRUE(fs::exists(folder / "report.txt.tavrix-part")) << "written under its partial name";
    ASSERT_TRUE(file->Write(Span(texts[i])));
    fs::path saved;
    // Commit reports the final path through `saved`, which is how callers learn whether the file
    // was numbered.
    ASSERT_TRUE(file->Commit(saved));
    EXPECT_EQ(saved, folder / placed[i]);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Contents(folder / placed[i]), texts[i]);
  // Three placed files and nothing else: every partial was renamed, none copied.
  EXPECT_EQ(EntriesIn(folder), 3u) << "no partial file is left";
}

TEST(DiskFileStoreTest, AnUnfinishedFileIsRemoved) {
  testing::TempFolder temp("tvx-store-");
  DiskFileStore store;
  {
    // Two at once under one name get partial names of their own.
    auto first = store.Create(temp.path(), L"a.bin");
    // The first partial name is still held by the open `first`, so the number goes before the
    // extension, inside the partial name.
    auto second = store.Create(temp.path(), L"a.bin");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(fs::exists(temp.path() / "a.bin.tavrix-part"));
    EXPECT_TRUE(fs::exists(temp.path() / "a (2).bin.tavrix-part"));
    // Only `first` gets data. Both go out of scope at the brace without Commit.
    ASSERT_TRUE(first->Write(Span("partial data")));
  }
  // Both partial files are gone, the one with data and the empty one, removed when their objects
  // were destroyed.
  EXPECT_EQ(EntriesIn(temp.path()), 0u);
}

TEST(DiskFileStoreTest, NamesInSeveralScriptsAndFailures) {
  testing::TempFolder temp("tvx-store-");
  DiskFileStore store;
  // The name is built from UTF-8 bytes, and the check below converts the saved filename back
  // through WideFromPath, so the name must survive the round trip unchanged.
  const std::wstring name = Utf8ToWide("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A.txt");
  auto file = store.Create(temp.path(), name);
  ASSERT_NE(file, nullptr);
  fs::path saved;
  // Commit with no Write places an empty file.
  ASSERT_TRUE(file->Commit(saved));
  EXPECT_EQ(WideFromPath(saved.filename()), name);
  EXPECT_TRUE(fs::exists(saved));

  // The folder's place is taken by a file: nothing can be created there.
  WriteFile(temp.path() / "blocked", "x");
  // Failure is reported as nullptr, not by throwing.
  EXPECT_EQ(store.Create(temp.path() / "blocked", L"a.txt"), nullptr);

  EXPECT_EQ(store.Open(temp.path() / "missing"), nullptr);
  // Open accepts only regular files: both a missing path and a folder give nullptr.
  EXPECT_EQ(store.Open(temp.path()), nullptr) << "a folder is not a file to send";
  WriteFile(temp.path() / "source", "0123456789");
  auto source = store.Open(temp.path() / "source");
  ASSERT_NE(source, nullptr);
  std::uint8_t buffer[16] = {};
  // Read returns the number of bytes it read: 4, then the 6 left of 10, then 0 at the end.
  EXPECT_EQ(source->Read(buffer, 4), 4);
  EXPECT_EQ(source->Read(buffer, 16), 6);
  EXPECT_EQ(source->Read(buffer, 16), 0);
}

TEST(DiskFileTest, RenameNeverReplaces) {
  testing::TempFolder temp("tvx-store-");
  WriteFile(temp.path() / "from", "new");
  WriteFile(temp.path() / "to", "old");
  // The existing target keeps its contents, and the source stays where it was.
  EXPECT_EQ(RenameNoReplace(temp.path() / "from", temp.path() / "to"), RenameResult::kTargetExists);
  EXPECT_EQ(Contents(temp.path() / "to"), "old");
  EXPECT_EQ(RenameNoReplace(temp.path() / "from", temp.path() / "free"), RenameResult::kDone);
  EXPECT_FALSE(fs::exists(temp.path() / "from"));
  EXPECT_EQ(Contents(temp.path() / "free"), "new");
  // A missing source gives kFailed, which is kept apart from kTargetExists.
  EXPECT_EQ(RenameNoReplace(temp.path() / "gone", temp.path() / "other"), RenameResult::kFailed);
}

}  // namespace
}  // namespace tvx
