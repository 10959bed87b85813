#include "transfer/download_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tvx {
namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvironmentValue() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DownloadFolderTest, FromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/data/Dl", "/home/ana", "/data/Dl/Tavrix"},
      {nullptr, "/home/ana", "/home/ana/Downloads/Tavrix"},
      {"relative", "/home/ana", "/home/ana/Downloads/Tavrix"},  // only an absolute folder is taken
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EnvironmentValue xdg("XDG_DOWNLOAD_DIR", c.xdg);
    EnvironmentValue home("HOME", c.home);
    EXPECT_EQ(DownloadFolder(), std::filesystem::path(c.folder)) << c.folder;
  }
}

}  // namespace
}  // namespace tvx
