#include "transfer/safe_file_name.h"

#include <gtest/gtest.h>

#include "foundation/text.h"

namespace tvx {
namespace {

std::wstring Repeat(std::wstring_view piece, std::size_t times) {
  std::wstring out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t Units(const std::wstring& text) { return WideToUtf16(text).size(); }

TEST(SafeFileNameTest, Table) {
  const std::wstring emoji = Utf8ToWide("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  struct Case {
    std::wstring offered;
    std::wstring safe;
  };
  const Case cases[] = {
      // Folders and drives: only the last element is kept.
      {L"..\\..\\x.exe", L"x.exe"},
      {L"../../etc/passwd", L"passwd"},
      {L"C:\\x", L"x"},
      {L"C:", L""},
      {L"\\\\server\\share\\doc.txt", L"doc.txt"},
      {L"folder/", L""},
      // Alternate streams and the characters Windows forbids.
      {L"a:b", L"a_b"},
      {L"file.txt:Zone.Identifier", L"file.txt_Zone.Identifier"},
      {L"what?<now>|\"*.txt", L"what__now____.txt"},
      {L"tab\there\x01.txt", L"tab_here_.txt"},
      // Text direction tricks: "report<RLO>txt.exe" would read as "reportexe.txt".
      {L"report\x202Etxt.exe", L"report_txt.exe"},
      // Trailing dots and spaces, and names that are nothing at all.
      {L"x. ", L"x"},
      {L"x . . ", L"x"},
      {L"  lead", L"  lead"},
      {L"", L""},
      {L".", L""},
      {L"..", L""},
      {L"...", L""},
      {L".profile", L".profile"},
      // Reserved device names, with or without an extension, in any case.
      {L"CON", L"_CON"},
      {L"con.txt", L"_con.txt"},
      {L"Nul.tar.gz", L"_Nul.tar.gz"},
      {L"aux .log", L"_aux .log"},
      {L"COM1", L"_COM1"},
      {L"lpt9.doc", L"_lpt9.doc"},
      {L"COM\x00B9", L"_COM\x00B9"},
      {L"CONOUT$", L"_CONOUT$"},
      {L"COM0", L"COM0"},
      {L"LPT10", L"LPT10"},
      {L"CONSOLE.txt", L"CONSOLE.txt"},
      {L"icon", L"icon"},
      // Length: 300 characters become 200 units, the extension kept.
      {Repeat(L"a", 296) + L".txt", Repeat(L"a", 196) + L".txt"},
      {Repeat(L"a", 300), Repeat(L"a", 200)},
      {Repeat(L"a", 200), Repeat(L"a", 200)},
      // An over-long "extension" is no extension: the name is cut as a whole.
      {Repeat(L"a", 250) + L"." + Repeat(L"b", 40), Repeat(L"a", 200)},
      // A cut that lands on a space or dot leaves no trailing one.
      {Repeat(L"a", 199) + L" b" + Repeat(L"c", 50), Repeat(L"a", 199)},
      // Names in several scripts stay as they are.
      {Utf8ToWide("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx"), Utf8ToWide("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.docx")},
      {Utf8ToWide("\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.pdf"), Utf8ToWide("\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8.pdf")},
      {Utf8ToWide("\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt"), Utf8ToWide("\xD8\xAA\xD9\x82\xD8\xB1\xD9\x8A\xD8\xB1.txt")},
      {Utf8ToWide("\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF \xE0\xA4\xB9\xE0\xA4\xBF.png"),
       Utf8ToWide("\xCE\xB1\xCF\x81\xCF\x87\xCE\xB5\xCE\xAF\xCE\xBF \xE0\xA4\xB9\xE0\xA4\xBF.png")},
      {emoji + L" smile.png", emoji + L" smile.png"},
      // 150 two-unit characters: cut to 98 of them (196 units) and never through a pair.
      {Repeat(emoji, 150) + L".txt", Repeat(emoji, 98) + L".txt"},
      {Repeat(emoji, 150), Repeat(emoji, 100)},
  };
  for (const Case& c : cases) {
    const std::wstring safe = SafeFileName(c.offered);
    EXPECT_EQ(safe, c.safe) << WideToUtf8(c.offered);
    EXPECT_LE(Units(safe), kSafeNameMaxUnits) << WideToUtf8(c.offered);
    // Sanitising twice changes nothing: what comes out is a name the rules already accept.
    EXPECT_EQ(SafeFileName(safe), safe) << WideToUtf8(c.offered);
  }
}

TEST(SafeFileNameTest, NamesThatLeaveTheFolder) {
  const std::pair<std::wstring, bool> cases[] = {
      {L"..\\..\\x.exe", true}, {L"../x", true},       {L"a/../../b", true}, {L".. /x", true},
      {L"/etc/passwd", true},   {L"\\x", true},        {L"C:\\x", true},     {L"c:/x", true},
      {L"..", true},            {L"x.exe", false},     {L"a:b", false},      {L"..x", false},
      {L"x..", false},          {L"dir/a.txt", false}, {L"", false},         {L".hidden", false},
  };
  for (const auto& [offered, leaves] : cases) EXPECT_EQ(NameLeavesFolder(offered), leaves) << WideToUtf8(offered);
}

TEST(SafeFileNameTest, NumberedNames) {
  const std::tuple<std::wstring, unsigned, std::wstring> cases[] = {
      {L"report.pdf", 1, L"report.pdf"},       {L"report.pdf", 2, L"report (2).pdf"},
      {L"archive.tar.gz", 3, L"archive.tar (3).gz"}, {L"noext", 2, L"noext (2)"},
      {L".profile", 10, L".profile (10)"},
  };
  for (const auto& [name, n, numbered] : cases) EXPECT_EQ(NumberedName(name, n), numbered);
}

}  // namespace
}  // namespace tvx
