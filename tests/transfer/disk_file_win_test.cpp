// The Windows pieces of receiving: the Downloads folder and the mark of the web.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "support/temp_folder.h"
#include "transfer/disk_file_store.h"
#include "transfer/download_folder.h"

namespace tvx {
namespace {

TEST(DownloadFolderTest, TheKnownDownloadsFolderAndTavrix) {
  const std::filesystem::path folder = DownloadFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.filename(), L"Tavrix");
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(folder.parent_path())) << folder.parent_path().string();
}

TEST(ZoneIdentifierTest, AReceivedFileIsMarkedOrLeftWhole) {
  testing::TempFolder temp("tvx-zone-");
  DiskFileStore store;
  auto file = store.Create(temp.path(), L"tool.exe");
  ASSERT_NE(file, nullptr);
  const std::uint8_t bytes[] = {'M', 'Z', 0, 1};
  ASSERT_TRUE(file->Write(ByteSpan(bytes)));
  std::filesystem::path saved;
  ASSERT_TRUE(file->Commit(saved));

  const std::wstring stream = saved.native() + L":Zone.Identifier";
  const HANDLE handle = ::CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    char text[64] = {};
    DWORD got = 0;
    ::ReadFile(handle, text, sizeof text, &got, nullptr);
    ::CloseHandle(handle);
    EXPECT_EQ(std::string(text, got), "[ZoneTransfer]\r\nZoneId=3\r\n");
    std::printf("the file system keeps alternate streams: the mark was written and read back\n");
  } else {
    // Without alternate streams the mark cannot be written; the file must not suffer for it.
    std::printf("the file system keeps no alternate streams (error %lu): the mark was not written\n", ::GetLastError());
  }
  EXPECT_EQ(std::filesystem::file_size(saved), sizeof bytes);
  // Windows lists the file alone; Wine keeps the stream as a file "tool.exe:Zone.Identifier" beside
  // it where the Unix file system has no streams. Nothing else may be there: no partial file.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    const std::wstring name = entry.path().filename().native();
    EXPECT_TRUE(name == L"tool.exe" || name == L"tool.exe:Zone.Identifier") << entry.path().string();
  }
}

}  // namespace
}  // namespace tvx
