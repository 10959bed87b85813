#include "host/admission_guard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tvx {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
using Verdict = AdmissionGuard::Verdict;

TEST(AdmissionGuard, AtMost64InProgressAndWarnsOncePerSecond) {
  AdmissionGuard guard;
  for (std::uint32_t i = 0; i < AdmissionGuard::kMaxInProgress; ++i) {
    ASSERT_EQ(guard.Begin(L"10.0.0.1", 0).verdict, Verdict::Admit);
  }
  auto e = guard.Begin(L"10.0.0.2", 0);
  EXPECT_EQ(e.verdict, Verdict::TooMany);
  EXPECT_TRUE(e.logWarning);
  EXPECT_FALSE(guard.Begin(L"10.0.0.2", kSecond / 2).logWarning);
  EXPECT_TRUE(guard.Begin(L"10.0.0.2", kSecond).logWarning);
  guard.End();
  EXPECT_EQ(guard.Begin(L"10.0.0.2", kSecond).verdict, Verdict::Admit);
  EXPECT_EQ(guard.inProgress(), 64u);
}

TEST(AdmissionGuard, BlocksAfterFiveWrongCodesAndDoublesUpToTenMinutes) {
  AdmissionGuard guard;
  std::int64_t now = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.WrongCode(L"a", now), 0);
  EXPECT_EQ(guard.Begin(L"a", now).verdict, Verdict::Admit);
  guard.End();

  const std::int64_t expected[] = {10, 20, 40, 80, 160, 320, 600, 600};
  for (std::int64_t seconds : expected) {
    const std::int64_t block = guard.WrongCode(L"a", now);
    EXPECT_EQ(block, seconds * kSecond);
    EXPECT_EQ(guard.Begin(L"a", now + block - 1).verdict, Verdict::Blocked);
    // Other addresses are never held up.
    const auto other = guard.Begin(L"b", now);
    EXPECT_EQ(other.verdict, Verdict::Admit);
    guard.End();
    now += block;
    ASSERT_EQ(guard.Begin(L"a", now).verdict, Verdict::Admit);
    guard.End();
  }
}

TEST(AdmissionGuard, CorrectCodeClearsTheRecord) {
  AdmissionGuard guard;
  for (int i = 0; i < 4; ++i) guard.WrongCode(L"10.0.0.9", 0);
  guard.CorrectCode(L"10.0.0.9");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.WrongCode(L"10.0.0.9", 0), 0);
  EXPECT_EQ(guard.WrongCode(L"10.0.0.9", 0), 10 * kSecond);
}

TEST(AdmissionGuard, RelayMistakesBlockOnlyTheirSessionAndRelayConnectionsStillArrive) {
  AdmissionGuard guard;
  std::int64_t now = 0;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.RelayWrongCode(7, now), 0);
  EXPECT_EQ(guard.RelayWrongCode(7, now), 10 * kSecond);
  EXPECT_EQ(guard.CheckRelaySession(7, now).verdict, Verdict::Blocked);
  // Another viewer through the same relay, and the relay's connections as such, go on.
  EXPECT_EQ(guard.CheckRelaySession(8, now).verdict, Verdict::Admit);
  const auto entry = guard.Begin(L"relay", now);
  EXPECT_EQ(entry.verdict, Verdict::Admit);
  guard.End();
  now += 10 * kSecond;
  EXPECT_EQ(guard.CheckRelaySession(7, now).verdict, Verdict::Admit);
  guard.RelayCorrectCode(7);
  EXPECT_EQ(guard.RelayWrongCode(7, now), 0);
}

TEST(AdmissionGuard, RelayGuessersWithFreshSessionsSpendOneSharedBudget) {
  AdmissionGuard guard;
  std::int64_t now = 100 * kSecond;
  std::uint64_t nonce = 1000;
  // A burst of the whole budget, each from a fresh session so no session is ever blocked.
  for (std::uint32_t i = 0; i < AdmissionGuard::kRelayBudget; ++i) {
    ASSERT_EQ(guard.CheckRelaySession(nonce, now).verdict, Verdict::Admit) << i;
    EXPECT_EQ(guard.RelayWrongCode(nonce++, now), 0);
  }
  auto entry = guard.CheckRelaySession(nonce, now);
  EXPECT_EQ(entry.verdict, Verdict::Throttled);
  EXPECT_TRUE(entry.logWarning);
  EXPECT_FALSE(guard.CheckRelaySession(nonce, now + kSecond / 2).logWarning);
  // Then one check per refill, however many sessions ask.
  const std::int64_t refill = AdmissionGuard::kRelayRefillMicros;
  EXPECT_EQ(guard.CheckRelaySession(nonce, now + refill - 1).verdict, Verdict::Throttled);
  now += refill;
  int checked = 0;
  for (int minute = 0; minute < 10; ++minute) {
    for (std::int64_t t = 0; t < 60 * kSecond; t += kSecond / 4) {
      if (guard.CheckRelaySession(nonce, now + t).verdict != Verdict::Admit) continue;
      ++checked;
      guard.RelayWrongCode(nonce++, now + t);
    }
    now += 60 * kSecond;
  }
  EXPECT_LE(checked, 101);  // 10 a minute
  EXPECT_GE(checked, 99);
  // Direct connections are not held up by any of it.
  EXPECT_EQ(guard.Begin(L"10.0.0.1", now).verdict, Verdict::Admit);
  guard.End();
  // A quiet minute fills the budget again.
  now += 60 * kSecond;
  for (std::uint32_t i = 0; i < AdmissionGuard::kRelayBudget; ++i) {
    ASSERT_EQ(guard.CheckRelaySession(nonce, now).verdict, Verdict::Admit) << i;
    guard.RelayWrongCode(nonce++, now);
  }
  EXPECT_EQ(guard.CheckRelaySession(nonce, now).verdict, Verdict::Throttled);
}

TEST(AdmissionGuard, OldMistakesAreForgotten) {
  AdmissionGuard guard;
  for (int i = 0; i < 4; ++i) guard.WrongCode(L"a", 0);
  const std::int64_t later = AdmissionGuard::kForgetMicros + kSecond;
  EXPECT_EQ(guard.WrongCode(L"a", later), 0);  // counts as the first again
}

TEST(AdmissionGuard, ManyAddressesKeepMemoryBoundedAndBlocksLive) {
  AdmissionGuard guard;
  for (int i = 0; i < 5; ++i) guard.WrongCode(L"attacker", 0);
  for (std::size_t i = 0; i < AdmissionGuard::kMaxRecords + 100; ++i) {
    guard.WrongCode(L"scan-" + std::to_wstring(i), static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(guard.Begin(L"attacker", kSecond).verdict, Verdict::Blocked);
}

using CodeSource = AdmissionGuard::CodeSource;
using CodeVerdict = AdmissionGuard::CodeVerdict;

// Tries counted in the step that judges them: from one source, however many arrive together,
// exactly the free ones get an answer, and a right code behind them is not looked at.
TEST(AdmissionGuard, TriesAreCountedBeforeTheyAreAnswered) {
  AdmissionGuard guard;
  const CodeSource source = CodeSource::Direct(L"192.0.2.7");
  std::vector<CodeVerdict> verdicts;
  for (int i = 0; i < 8; ++i) verdicts.push_back(guard.TryCode(source, false, 0).verdict);
  verdicts.push_back(guard.TryCode(source, true, 0).verdict);
  const std::vector<CodeVerdict> expected = {CodeVerdict::Wrong,   CodeVerdict::Wrong,   CodeVerdict::Wrong,
                                             CodeVerdict::Wrong,   CodeVerdict::Wrong,   CodeVerdict::Blocked,
                                             CodeVerdict::Blocked, CodeVerdict::Blocked, CodeVerdict::Blocked};
  EXPECT_EQ(verdicts, expected);
  EXPECT_EQ(guard.Begin(L"192.0.2.7", kSecond).verdict, Verdict::Blocked);
  // After the block a right code is let through and clears the record.
  EXPECT_EQ(guard.TryCode(source, true, 10 * kSecond).verdict, CodeVerdict::Right);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(guard.TryCode(source, false, 10 * kSecond).blockMicros, 0);
}

// Which tries share a record: an IPv6 /64 is one source, a relay viewer with a source the relay
// told is counted with that source, one without (or with junk in its place) by its session.
TEST(AdmissionGuard, SourcesAreCountedByAddressOrSlash64OrRelaySession) {
  struct Case {
    const char* what;
    CodeSource guesser;
    CodeSource other;
    bool sameRecord;
  };
  const Case cases[] = {
      {"IPv6 /64", CodeSource::Direct(L"2001:db8:0:1::5"), CodeSource::Direct(L"2001:db8:0:1:ffff::9"), true},
      {"other /64", CodeSource::Direct(L"2001:db8:0:1::5"), CodeSource::Direct(L"2001:db8:0:2::5"), false},
      {"mapped IPv4", CodeSource::Direct(L"::ffff:192.0.2.7"), CodeSource::Direct(L"192.0.2.7"), true},
      {"relay source and direct", CodeSource::Relay("192.0.2.7", 1), CodeSource::Direct(L"192.0.2.7"), true},
      {"relay source, any session", CodeSource::Relay("192.0.2.7", 1), CodeSource::Relay("192.0.2.7", 2), true},
      {"relay sources", CodeSource::Relay("192.0.2.7", 1), CodeSource::Relay("192.0.2.8", 1), false},
      {"relay sessions", CodeSource::Relay("", 1), CodeSource::Relay("", 2), false},
      {"junk source is a session", CodeSource::Relay("not\nan address", 1), CodeSource::Relay("", 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdmissionGuard guard;
    for (int i = 0; i < 5; ++i) guard.TryCode(c.guesser, false, 0);
    EXPECT_EQ(guard.TryCode(c.guesser, true, 0).verdict, CodeVerdict::Blocked);
    EXPECT_EQ(guard.TryCode(c.other, true, 0).verdict, c.sameRecord ? CodeVerdict::Blocked : CodeVerdict::Right);
  }
  EXPECT_TRUE(CodeSource::Relay("", 1).BySession());
  EXPECT_FALSE(CodeSource::Relay("2001:db8::1", 1).BySession());
}

// Guessing from a fresh address each time: one budget for all of them, spent before the answer, so
// a right code is refused the same way while it is spent; over a day it allows what the header
// says, and a viewer gets in within one refill once the guessing stops.
TEST(AdmissionGuard, OneGlobalBudgetHoldsGuessesFromManySources) {
  AdmissionGuard guard;
  std::uint32_t next = 0;
  auto fresh = [&] {
    const std::uint32_t n = next++;
    return CodeSource::Direct(L"10." + std::to_wstring(n >> 16) + L"." + std::to_wstring((n >> 8) & 255) + L"." +
                              std::to_wstring(n & 255));
  };
  std::int64_t now = 1000 * kSecond;
  for (std::uint32_t i = 0; i < AdmissionGuard::kGlobalBudget; ++i) {
    ASSERT_EQ(guard.TryCode(fresh(), false, now).verdict, CodeVerdict::Wrong) << i;
  }
  const auto spent = guard.TryCode(fresh(), false, now);
  EXPECT_EQ(spent.verdict, CodeVerdict::Throttled);
  EXPECT_TRUE(spent.logWarning);
  EXPECT_EQ(guard.TryCode(fresh(), true, now).verdict, CodeVerdict::Throttled);
  EXPECT_FALSE(guard.TryCode(fresh(), true, now + kSecond / 2).logWarning);
  // Relay viewers are held by it too.
  EXPECT_EQ(guard.TryCode(CodeSource::Relay("", 99), true, now).verdict, CodeVerdict::Throttled);
  EXPECT_EQ(guard.TryCode(CodeSource::Relay("10.8.0.1", 99), true, now).verdict, CodeVerdict::Throttled);
  // Direct connections still come in: only code checks wait.
  EXPECT_EQ(guard.Begin(L"10.7.0.1", now).verdict, Verdict::Admit);
  guard.End();

  // A day of guessing four times a second, each from a new address.
  std::uint64_t wrong = 0;
  const std::int64_t day = 86'400 * kSecond;
  for (std::int64_t t = 0; t < day; t += kSecond / 4) {
    if (guard.TryCode(fresh(), false, now + t).verdict == CodeVerdict::Wrong) ++wrong;
  }
  EXPECT_LE(wrong, 43'200u);
  EXPECT_GE(wrong, 43'190u);
  now += day;
  // The guessing stops; an honest viewer is let in within one refill.
  EXPECT_EQ(guard.TryCode(CodeSource::Direct(L"10.6.0.1"), true, now + AdmissionGuard::kGlobalRefillMicros).verdict,
            CodeVerdict::Right);
  // Right codes never spend it.
  const std::int64_t later = now + 60 * kSecond;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(guard.TryCode(CodeSource::Direct(L"10.6.0.1"), true, later).verdict, CodeVerdict::Right);
  }
  EXPECT_EQ(guard.TryCode(fresh(), false, later).verdict, CodeVerdict::Wrong);
}

// Relay viewers the relay told nothing about share the relay's own budget; those with a source do
// not, so one guesser behind the relay cannot make every relay viewer wait.
TEST(AdmissionGuard, OnlyRelayViewersWithoutASourceShareTheRelayBudget) {
  AdmissionGuard guard;
  const std::int64_t now = 100 * kSecond;
  for (std::uint32_t i = 0; i < AdmissionGuard::kRelayBudget; ++i) {
    ASSERT_EQ(guard.TryCode(CodeSource::Relay("", 500 + i), false, now).verdict, CodeVerdict::Wrong);
  }
  EXPECT_EQ(guard.TryCode(CodeSource::Relay("", 600), true, now).verdict, CodeVerdict::Throttled);
  EXPECT_EQ(guard.TryCode(CodeSource::Relay("198.51.100.4", 601), true, now).verdict, CodeVerdict::Right);
  EXPECT_EQ(guard.TryCode(CodeSource::Direct(L"198.51.100.5"), true, now).verdict, CodeVerdict::Right);
}

// Anything that proves a code elsewhere (a key confirmation) counts through the same calls.
TEST(AdmissionGuard, WrongCodesCountedAfterTheFactSpendTheGlobalBudget) {
  AdmissionGuard guard;
  for (std::uint32_t i = 0; i < AdmissionGuard::kGlobalBudget; ++i) guard.WrongCode(L"10.5.0." + std::to_wstring(i), 0);
  EXPECT_EQ(guard.TryCode(CodeSource::Direct(L"10.5.1.1"), true, 0).verdict, CodeVerdict::Throttled);
}

}  // namespace
}  // namespace tvx
