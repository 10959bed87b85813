#include "ui/extras/text_wrap.h"

namespace tvx {
namespace {

bool HighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Appends the rows of one paragraph (no line feeds).
void WrapParagraph(std::wstring_view text, float width, const std::function<float(std::wstring_view)>& measure,
                   std::vector<std::wstring>& rows) {
  const std::size_t before = rows.size();
  std::wstring row;
  std::size_t i = 0;
  while (i < text.size()) {
    // The next word with the spaces before it.
    std::size_t end = i;
    while (end < text.size() && text[end] == L' ') ++end;
    while (end < text.size() && text[end] != L' ') ++end;
    const std::wstring_view word = text.substr(i, end - i);
    std::wstring candidate = row + std::wstring(word);
    if (measure(candidate) <= width) {
      row = std::move(candidate);
      i = end;
      continue;
    }
    if (!row.empty()) {
      rows.push_back(std::move(row));
      row.clear();
      // The spaces that ended the row go with it.
      while (i < text.size() && text[i] == L' ') ++i;
      continue;
    }
    // A word wider than a row: as many characters as fit, at least one (a surrogate pair whole).
    std::size_t take = 0;
    while (i + take < end) {
      std::size_t step = HighSurrogate(text[i + take]) && i + take + 1 < end ? 2 : 1;
      if (take > 0 && measure(text.substr(i, take + step)) > width) break;
      take += step;
    }
    rows.emplace_back(text.substr(i, take));
    i += take;
  }
  if (!row.empty() || rows.size() == before) rows.push_back(std::move(row));
}

}  // namespace

std::vector<std::wstring> WrapText(std::wstring_view text, float width,
                                   const std::function<float(std::wstring_view)>& measure) {
  std::vector<std::wstring> rows;
  std::size_t start = 0;
  while (true) {
    const std::size_t feed = text.find(L'\n', start);
    std::wstring_view paragraph = text.substr(start, feed == std::wstring_view::npos ? std::wstring_view::npos : feed - start);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    WrapParagraph(paragraph, width, measure, rows);
    if (feed == std::wstring_view::npos) break;
    start = feed + 1;
  }
  return rows;
}

}  // namespace tvx
