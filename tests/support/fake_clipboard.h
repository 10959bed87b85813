// A clipboard in memory for the tests of clipboard sharing: it records writes and can be busy.
#pragma once

#include <string>
#include <string_view>

#include "ui/clipboard/clipboard_access.h"

namespace tvx {

class FakeClipboard final : public ClipboardAccess {
 public:
  bool HasText() override { return !text.empty(); }
  bool Open() override { return !busy; }
  void Close() override {}
  bool ReadText(std::wstring& out) override {
    out = text;
    return true;
  }
  bool WriteText(std::wstring_view in) override {
    text = in;
    ++writes;
    return true;
  }

  std::wstring text;
  bool busy = false;  // another program holds it: every Open fails
  int writes = 0;
};

}  // namespace tvx
