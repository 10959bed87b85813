#include "relay_hub.h"

#include <chrono>

#include <gtest/gtest.h>

namespace tvx::relay {
namespace {

// Tickets 0, 7, 7, 8, ...: exercises the rules that skip zero and numbers still in use.
RelayHub MakeHub() {
  return RelayHub([n = std::uint64_t{0}]() mutable {
    const std::uint64_t sequence[] = {0, 7, 7, 8};
    return n < 4 ? sequence[n++] : 100 + n++;
  });
}

TEST(RelayHub, OneHostPerIdUntilItLeaves) {
  RelayHub hub = MakeHub();
  EXPECT_EQ(hub.Register("123456789", 1), RelayHub::Registration::Accepted);
  EXPECT_EQ(hub.Register("123456789", 2), RelayHub::Registration::IdInUse);
  EXPECT_EQ(hub.Register("987654321", 2), RelayHub::Registration::Accepted);
  EXPECT_EQ(hub.hostsSharing(), 2u);
  EXPECT_EQ(hub.HostFor("123456789"), LinkId{1});

  hub.Unregister("123456789", 2);  // not the holder: nothing happens
  EXPECT_EQ(hub.HostFor("123456789"), LinkId{1});
  hub.Unregister("123456789", 1);
  EXPECT_FALSE(hub.HostFor("123456789").has_value());
  EXPECT_EQ(hub.Register("123456789", 3), RelayHub::Registration::Accepted);
}

RelayOwnerSecret Secret(std::uint8_t fill) {
  RelayOwnerSecret secret;
  secret.fill(fill);
  return secret;
}

// Who may register an ID, step by step: the owner at any time, anybody else only once it is free.
TEST(RelayHub, OwnedIdsAreKeptAndTakenOverOnlyByTheirOwner) {
  using namespace std::chrono_literals;
  RelayHub hub([] { return std::uint64_t{1}; }, RelayHub::Rules{24h, 2});
  const auto t0 = RelayHub::Clock::time_point{} + 1000h;
  const RelayOwnerSecret mine = Secret(1);
  const RelayOwnerSecret theirs = Secret(2);
  using R = RelayHub::Registration;
  const std::string id = "123456789";

  LinkId replaced = 0;
  struct Step {
    const char* what;
    LinkId link;
    const RelayOwnerSecret* secret;
    std::chrono::hours at;
    R expected;
  } const steps[] = {
      {"the owner registers", 1, &mine, 0h, R::Accepted},
      {"the same link again", 1, &mine, 0h, R::Accepted},
      {"another secret while it is live", 2, &theirs, 0h, R::IdInUse},
      {"no secret while it is live", 3, nullptr, 0h, R::IdInUse},
      {"the owner from a new link replaces the live one", 4, &mine, 1h, R::Replaced},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(hub.Register(id, s.link, s.secret, t0 + s.at, &replaced), s.expected);
  }
  EXPECT_EQ(replaced, LinkId{1});
  hub.Unregister(id, 1, t0 + 1h);  // the replaced link ending changes nothing
  EXPECT_EQ(hub.HostFor(id), LinkId{4});
  EXPECT_EQ(hub.hostsSharing(), 1u);

  // The owner's link drops: kept, with no host to reach.
  hub.Unregister(id, 4, t0 + 2h);
  EXPECT_FALSE(hub.HostFor(id).has_value());
  EXPECT_EQ(hub.hostsSharing(), 0u);
  EXPECT_EQ(hub.keptIds(), 1u);
  EXPECT_EQ(hub.Register(id, 5, &theirs, t0 + 25h, nullptr), R::IdInUse);
  EXPECT_EQ(hub.Register(id, 5, nullptr, t0 + 25h, nullptr), R::IdInUse);
  EXPECT_EQ(hub.Register(id, 6, &mine, t0 + 25h, nullptr), R::Accepted);
  EXPECT_EQ(hub.hostsSharing(), 1u);
  EXPECT_EQ(hub.keptIds(), 0u);

  // Past the keeping time anybody may have it; ForgetExpired clears such IDs away.
  hub.Unregister(id, 6, t0 + 26h);
  hub.ForgetExpired(t0 + 49h);
  EXPECT_EQ(hub.keptIds(), 1u);
  EXPECT_EQ(hub.Register(id, 7, &theirs, t0 + 50h, nullptr), R::Accepted);
  hub.Unregister(id, 7, t0 + 51h);
  hub.ForgetExpired(t0 + 75h);
  EXPECT_EQ(hub.keptIds(), 0u);

  // A classic ID is free as soon as its link goes.
  EXPECT_EQ(hub.Register("222222222", 8, nullptr, t0, nullptr), R::Accepted);
  EXPECT_EQ(hub.Register("222222222", 9, &mine, t0, nullptr), R::IdInUse) << "a secret does not take a classic ID";
  hub.Unregister("222222222", 8, t0);
  EXPECT_EQ(hub.keptIds(), 0u);
  EXPECT_EQ(hub.Register("222222222", 9, &mine, t0, nullptr), R::Accepted);
}

// Registering and leaving over and over keeps at most maxKept IDs; the longest gone goes first.
TEST(RelayHub, KeptIdsAreBounded) {
  using namespace std::chrono_literals;
  RelayHub hub([] { return std::uint64_t{1}; }, RelayHub::Rules{24h, 2});
  const auto t0 = RelayHub::Clock::time_point{} + 1000h;
  const RelayOwnerSecret secret = Secret(3);
  for (int i = 0; i < 5; ++i) {
    const std::string id = "10000000" + std::to_string(i);
    ASSERT_EQ(hub.Register(id, LinkId(i + 1), &secret, t0, nullptr), RelayHub::Registration::Accepted);
    hub.Unregister(id, LinkId(i + 1), t0 + std::chrono::minutes(i));
  }
  EXPECT_EQ(hub.keptIds(), 2u);
  // The two kept are the last two: the first three are free for anybody.
  EXPECT_EQ(hub.Register("100000002", 10, nullptr, t0, nullptr), RelayHub::Registration::Accepted);
  EXPECT_EQ(hub.Register("100000003", 11, nullptr, t0, nullptr), RelayHub::Registration::IdInUse);
  EXPECT_EQ(hub.Register("100000004", 12, nullptr, t0, nullptr), RelayHub::Registration::IdInUse);
}

TEST(RelayHub, TicketsAreUniqueNonZeroAndClaimedOnce) {
  RelayHub hub = MakeHub();
  const std::uint64_t a = hub.OfferTicket(10);
  const std::uint64_t b = hub.OfferTicket(11);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(b, 8u);
  EXPECT_EQ(hub.waitingViewers(), 2u);

  EXPECT_EQ(hub.Claim(b), LinkId{11});
  EXPECT_FALSE(hub.Claim(b).has_value());     // used
  EXPECT_FALSE(hub.Claim(12345).has_value());  // never issued
  EXPECT_EQ(hub.connectionsCarried(), 1u);

  hub.Withdraw(10);
  EXPECT_FALSE(hub.Claim(a).has_value());
  EXPECT_EQ(hub.waitingViewers(), 0u);
  EXPECT_EQ(hub.connectionsCarried(), 1u);
}

}  // namespace
}  // namespace tvx::relay
