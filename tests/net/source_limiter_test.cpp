/*
 * Tests the per-source connection limiter. SourceKeyOf turns an address string into a key, one per
 * IPv4 address and one per IPv6 /64 prefix. For each key, SourceLimiter tracks how many
 * connections are held at once and keeps a bucket of starts. Acquire checks the held cap and
 * spends a token, Count only spends a token, Release gives a slot back, and a Hold releases its
 * slot once when it ends or is overwritten. Times are passed in by the caller, in microseconds
 * here, and the table of tracked sources is bounded; a threaded test checks the held cap under
 * contention.
 */
#include "net/source_limiter.h"

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tvx {
namespace {

// One second in the limiter's time unit, which is microseconds.
constexpr std::int64_t kSecond = 1'000'000;

// Parses an address that the test expects to be valid, printing the text on failure and falling
// back to a default key so the test goes on.
SourceKey Key(const wchar_t* address) {
  const std::optional<SourceKey> key = SourceKeyOf(address);
  EXPECT_TRUE(key.has_value()) << std::string(address, address + std::wcslen(address));
  return key.value_or(SourceKey{});
}

TEST(SourceKeyOf, IPv4PerAddressIPv6PerSlash64) {
  struct Case {
    const wchar_t* address;
    const wchar_t* source;  // nullptr: not an address
  };
  // The expected texts show the normal form. Hex is lowercase and the /64 prefix is four groups
  // with zeros written out. IPv4-mapped IPv6 becomes plain IPv4, and brackets and a %zone suffix
  // are accepted. Malformed octets, trailing spaces, a second ::, bad hex and wrong group counts
  // are refused.
  const Case cases[] = {
      {L"192.0.2.7", L"192.0.2.7"},
      {L"127.0.0.1", L"127.0.0.1"},
      {L"::ffff:192.0.2.7", L"192.0.2.7"},  // IPv4 through a dual-stack listener
      {L"2001:db8:0:1:aaaa::1", L"2001:db8:0:1::/64"},
      {L"2001:DB8:0:1:bbbb:cccc:dddd:eeee", L"2001:db8:0:1::/64"},
      {L"2001:db8::1", L"2001:db8:0:0::/64"},
      {L"::1", L"0:0:0:0::/64"},
      {L"fe80::1%eth0", L"fe80:0:0:0::/64"},
      {L"[2001:db8:0:1::5]", L"2001:db8:0:1::/64"},
      {L"1:2:3:4:5:6:1.2.3.4", L"1:2:3:4::/64"},
      {L"1:2:3:4:5:6:7::", L"1:2:3:4::/64"},
      {L"", nullptr},
      {L"relay", nullptr},
      {L"1.2.3", nullptr},
      {L"1.2.3.256", nullptr},
      {L"1.2.3.4.5", nullptr},
      {L"01234.1.1.1", nullptr},
      {L"1.2.3.4 ", nullptr},
      {L"2001:db8::1::2", nullptr},
      {L"12345::", nullptr},
      {L"g::1", nullptr},
      {L"1:2:3:4:5:6:7:8:9", nullptr},
      {L"1:2:3:4:5:6:7::8", nullptr},
      {L"1:2:3:4:5:6:7", nullptr},
      {L":::", nullptr},
      {L"::1.2.3", nullptr},
      {L"1.2.3.4::", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<SourceKey> key = SourceKeyOf(c.address);
    SCOPED_TRACE(std::string(c.address, c.address + std::wcslen(c.address)));
    if (c.source == nullptr) {
      EXPECT_FALSE(key.has_value());
    } else {
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(key->Text(), c.source);
    }
  }
  // Two addresses in the same /64 give equal keys, whatever their last 64 bits.
  EXPECT_EQ(Key(L"2001:db8:0:1::1"), Key(L"2001:db8:0:1:ffff::9"));
  EXPECT_NE(Key(L"2001:db8:0:1::1"), Key(L"2001:db8:0:2::1"));
  EXPECT_NE(Key(L"0.0.0.1"), Key(L"::1"));  // the families never meet
}

TEST(SourceLimiter, CapsWhatOneSourceHoldsAtOnce) {
  SourceLimiter limiter({3, 100, 60, 100});
  const SourceKey a = Key(L"127.0.0.2"), b = Key(L"127.0.0.3");
  // The held cap is 3 and the burst of 100 is far from spent, so only the held count decides here.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(limiter.Acquire(a, 0), SourceLimiter::Verdict::kAllowed);
  EXPECT_EQ(limiter.Acquire(a, 0), SourceLimiter::Verdict::kTooMany);
  EXPECT_EQ(limiter.Acquire(b, 0), SourceLimiter::Verdict::kAllowed);  // others are not affected
  limiter.Release(a);
  EXPECT_EQ(limiter.Held(a), 2u);
  EXPECT_EQ(limiter.Acquire(a, 0), SourceLimiter::Verdict::kAllowed);
  // One IPv6 /64 is one source, whatever the rest of its addresses.
  const SourceKey home = Key(L"2001:db8:7:7::1");
  for (int i = 0; i < 3; ++i) {
    // Three addresses inside one /64 fill that prefix's cap of 3, so a fourth address there is
    // refused while the neighbouring /64 is a fresh source.
    EXPECT_EQ(limiter.Acquire(Key((L"2001:db8:7:7::" + std::to_wstring(i + 10)).c_str()), 0),
              SourceLimiter::Verdict::kAllowed);
  }
  EXPECT_EQ(limiter.Acquire(home, 0), SourceLimiter::Verdict::kTooMany);
  EXPECT_EQ(limiter.Acquire(Key(L"2001:db8:7:8::1"), 0), SourceLimiter::Verdict::kAllowed);
  // Releasing more than was held never goes below zero or frees another's slot.
  SourceLimiter other({1, 100, 60, 100});
  // A release for a source holding nothing is ignored, so the cap of 1 still admits exactly one.
  other.Release(a);
  EXPECT_EQ(other.Acquire(a, 0), SourceLimiter::Verdict::kAllowed);
  EXPECT_EQ(other.Acquire(a, 0), SourceLimiter::Verdict::kTooMany);
}

TEST(SourceLimiter, StartsFollowABurstThenTheRate) {
  SourceLimiter limiter({100, 5, 60, 100});  // 5 at once, then one a second
  const SourceKey a = Key(L"127.0.0.2");
  std::int64_t now = 1000 * kSecond;
  // {advance in ms, Count verdict}
  struct Step {
    std::int64_t advanceMs;
    SourceLimiter::Verdict want;
  };
  using V = SourceLimiter::Verdict;
  // Five starts empty the burst of 5. At 900 ms no whole token has come back, and at 1000 ms one
  // has. 500 ms later there is none, and at 1000 ms there is one again. After 600 s the bucket
  // holds only its 5, not 600.
  const Step steps[] = {
      {0, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed},
      {0, V::kTooFast}, {900, V::kTooFast},  // refused starts cost nothing but are not let through
      {100, V::kAllowed},                    // one second: one more
      {500, V::kTooFast}, {500, V::kAllowed},
      {600'000, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed}, {0, V::kAllowed},
      {0, V::kTooFast},  // a long pause refills the burst, never more
  };
  int i = 0;
  for (const Step& s : steps) {
    // advanceMs is in milliseconds; multiplying by 1000 turns it into microseconds.
    now += s.advanceMs * 1000;
    EXPECT_EQ(limiter.Count(a, now), s.want) << "step " << i++;
  }
  // Acquire spends from the same bucket; at its cap it spends nothing.
  SourceLimiter capped({1, 2, 60, 100});
  EXPECT_EQ(capped.Acquire(a, 0), V::kAllowed);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(capped.Acquire(a, 0), V::kTooMany);
  capped.Release(a);
  EXPECT_EQ(capped.Acquire(a, 0), V::kAllowed);
  capped.Release(a);
  EXPECT_EQ(capped.Acquire(a, 0), V::kTooFast);
  // A clock that steps back gives nothing away.
  EXPECT_EQ(capped.Count(a, -10 * kSecond), V::kTooFast);
}

TEST(SourceLimiter, TheTableIsBoundedAndForgetsIdleSources) {
  // The table holds 2 sources with a cap of 2 and a burst of 3. At time 0, a holds a slot and b
  // has spent a token, so there is no room for c and it gets kBusy.
  SourceLimiter limiter({2, 3, 60, 2});
  const SourceKey a = Key(L"127.0.0.2"), b = Key(L"127.0.0.3"), c = Key(L"127.0.0.4");
  EXPECT_EQ(limiter.Acquire(a, 0), SourceLimiter::Verdict::kAllowed);
  EXPECT_EQ(limiter.Count(b, 0), SourceLimiter::Verdict::kAllowed);
  EXPECT_EQ(limiter.Acquire(c, 0), SourceLimiter::Verdict::kBusy);
  // b's bucket refills in a second; a still holds a slot and stays.
  EXPECT_EQ(limiter.Acquire(c, 2 * kSecond), SourceLimiter::Verdict::kAllowed);
  // Only a and c remain: b, which held nothing, gave way to c.
  EXPECT_EQ(limiter.TrackedSources(), 2u);
  EXPECT_EQ(limiter.Held(a), 1u);
  // Thousands of sources through a table of two never grow it.
  for (int i = 0; i < 5000; ++i) {
    limiter.Count(Key((L"10.0." + std::to_wstring(i / 256) + L"." + std::to_wstring(i % 256)).c_str()), 3 * kSecond);
  }
  EXPECT_LE(limiter.TrackedSources(), 2u);
}

TEST(SourceLimiter, HoldReleasesOnceWhereverItEnds) {
  SourceLimiter limiter({2, 100, 60, 100});
  const SourceKey a = Key(L"127.0.0.2");
  SourceLimiter::Verdict verdict{};
  {
    // A Hold tests true only while it owns a slot; moving it leaves the source empty and hands the
    // slot to the target.
    SourceLimiter::Hold first = limiter.AcquireHold(a, 0, verdict);
    EXPECT_TRUE(first);
    SourceLimiter::Hold moved = std::move(first);
    EXPECT_FALSE(first);
    // second takes the other slot, so third hits the cap of 2 and verdict reports kTooMany.
    SourceLimiter::Hold second = limiter.AcquireHold(a, 0, verdict);
    const SourceLimiter::Hold third = limiter.AcquireHold(a, 0, verdict);
    EXPECT_FALSE(third);
    EXPECT_EQ(verdict, SourceLimiter::Verdict::kTooMany);
    EXPECT_EQ(limiter.Held(a), 2u);
    second = std::move(moved);  // second's own slot goes back; moved's is now second's
    EXPECT_EQ(limiter.Held(a), 1u);
  }
  // Leaving the scope destroys second, which releases the one slot it held; the moved-from first
  // and the failed third release nothing.
  EXPECT_EQ(limiter.Held(a), 0u);
}

TEST(SourceLimiter, ThreadsNeverHoldMoreThanTheCap) {
  // The held cap is 2 and the burst is a million, far above the 8000 Acquires of four threads, so
  // only the held cap can refuse.
  SourceLimiter limiter({2, 1'000'000, 60, 100});
  const SourceKey a = Key(L"127.0.0.2");
  std::atomic<int> holding{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (limiter.Acquire(a, 0) != SourceLimiter::Verdict::kAllowed) continue;
        // holding counts the threads inside their slot. The compare-exchange loop raises most to
        // the highest count seen, retrying when another thread changed it first.
        const int now = ++holding;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --holding;
        limiter.Release(a);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_LE(most.load(), 2);
  // Every acquired slot was released, so the held count returns to 0.
  EXPECT_EQ(limiter.Held(a), 0u);
}

}  // namespace
}  // namespace tvx
