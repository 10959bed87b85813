// The saved relay list on its own: what may be added, what adding picks and probes, what removing
// does and refuses. Probes go to 127.0.0.1 on a port nothing listens on.
#include <gtest/gtest.h>

#include "loopback.h"
#include "net/listener.h"
#include "ui/home/relay_book.h"

namespace tvx {
namespace {

class RelayBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Listener probe;
    ASSERT_TRUE(testing::ListenLoopback(probe, false));
    settings_.port = std::to_wstring(probe.Port());  // closed again once `probe` goes
  }
  void TearDown() override { book_.StopProbes(); }

  HomeSettings settings_;
  RelayBook book_{settings_, [] {}};
};

TEST_F(RelayBookTest, AddingSavesPicksAndProbesOnlyNewAddresses) {
  settings_.relaySaved = {L"127.0.0.2"};
  settings_.relayServer = L"127.0.0.2";
  struct Case {
    const wchar_t* address;
    bool added;
  };
  const Case cases[] = {{L"", false}, {L"127.0.0.2", false}, {L"127.0.0.1", true}, {L"127.0.0.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "address of " << std::wstring(c.address).size() << " chars, added " << c.added);
    const std::vector<std::wstring> before = settings_.relaySaved;
    const std::wstring picked = settings_.relayServer;
    EXPECT_EQ(book_.CanAdd(c.address), c.added);
    EXPECT_EQ(book_.Add(c.address), c.added);
    if (c.added) {
      EXPECT_EQ(settings_.relaySaved.back(), c.address);
      EXPECT_EQ(settings_.relaySaved.size(), before.size() + 1);
      EXPECT_EQ(settings_.relayServer, c.address);
      // The new list is probed at once: every address leaves "not probed".
      for (const std::wstring& address : settings_.relaySaved) {
        EXPECT_NE(book_.Status(address).state, RelayState::NotProbed);
      }
    } else {
      EXPECT_EQ(settings_.relaySaved, before);
      EXPECT_EQ(settings_.relayServer, picked);
    }
  }
  book_.StopProbes();
  EXPECT_FALSE(book_.ProbesRunning());
}

TEST_F(RelayBookTest, RemovingKeepsThePickAndRefusesIndexesPastTheList) {
  settings_.relaySaved = {L"127.0.0.1", L"127.0.0.2", L"127.0.0.3"};
  book_.Pick(L"127.0.0.2");
  EXPECT_EQ(settings_.relayServer, L"127.0.0.2");
  EXPECT_FALSE(book_.Remove(3));
  EXPECT_EQ(settings_.relaySaved.size(), 3u);
  EXPECT_TRUE(book_.Remove(1));
  EXPECT_EQ(settings_.relaySaved, (std::vector<std::wstring>{L"127.0.0.1", L"127.0.0.3"}));
  EXPECT_EQ(settings_.relayServer, L"127.0.0.2");  // the share keeps using it until another is picked
  EXPECT_TRUE(book_.Remove(0));
  EXPECT_TRUE(book_.Remove(0));
  EXPECT_FALSE(book_.Remove(0));
  EXPECT_TRUE(book_.CanAdd(L"127.0.0.1"));
}

}  // namespace
}  // namespace tvx
