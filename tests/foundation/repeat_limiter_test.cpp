#include "foundation/repeat_limiter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log_limited.h"
#include "support/log_capture.h"

namespace tvx {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

// A limiter on a clock the test moves by hand: 3 lines per 10 s window.
class RepeatLimiterTest : public ::testing::Test {
 protected:
  RepeatLimiter::Rules rules_{10 * kSecond, 3, 4};
  std::atomic<std::int64_t> now_{1000 * kSecond};
  RepeatLimiter limiter_{rules_, [this] { return now_.load(); }};

  // The verdict for one line of `key`; `summaries` collects the summaries it brings.
  bool Line(std::wstring_view key, std::vector<RepeatLimiter::Summary>* summaries = nullptr) {
    RepeatLimiter::Verdict v = limiter_.Check(key, 2);
    if (summaries) {
      summaries->insert(summaries->end(), v.summaries.begin(), v.summaries.end());
    } else {
      EXPECT_TRUE(v.summaries.empty());
    }
    return v.pass;
  }
};

TEST_F(RepeatLimiterTest, FirstLinesPassTheRestAreCountedAndSummarisedWhenTheNextPasses) {
  // Step by step: {seconds to advance, passes?, summaries the line brings as {count}}
  struct Step {
    std::int64_t advance;
    bool pass;
    std::uint64_t summary;  // 0: none
  };
  const Step steps[] = {
      {0, true, 0}, {1, true, 0}, {1, true, 0},  // the first three of the window
      {1, false, 0}, {0, false, 0}, {5, false, 0},  // held back: 3 counted, window ends at +10 s
      {2, true, 3},  // +10 s: a new window; the count comes first
      {1, true, 0}, {1, true, 0}, {1, false, 0},
      {30, true, 1},  // long quiet: a fresh window, the one held line reported
      {0, true, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    now_ += s.advance * kSecond;
    std::vector<RepeatLimiter::Summary> summaries;
    EXPECT_EQ(Line(L"Rejecting %s: no valid HELLO", &summaries), s.pass) << "step " << i;
    if (s.summary == 0) {
      EXPECT_TRUE(summaries.empty()) << "step " << i;
    } else {
      ASSERT_EQ(summaries.size(), 1u) << "step " << i;
      EXPECT_EQ(summaries[0].key, L"Rejecting %s: no valid HELLO");
      EXPECT_EQ(summaries[0].suppressed, s.summary);
      EXPECT_EQ(summaries[0].level, 2u);
    }
    ++i;
  }
}

TEST_F(RepeatLimiterTest, KeysAreCountedApart) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Line(L"a"));
  EXPECT_FALSE(Line(L"a"));
  // Another key has its own budget, and a flood of one does not hold back the other.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Line(L"b"));
  EXPECT_FALSE(Line(L"b"));
  EXPECT_FALSE(Line(L"a"));
}

TEST_F(RepeatLimiterTest, EndedWindowsAreReportedByAnyLineOrAFlushOldestFirst) {
  for (int i = 0; i < 5; ++i) Line(L"first");  // 2 held
  now_ += 2 * kSecond;
  for (int i = 0; i < 4; ++i) Line(L"second");  // 1 held
  EXPECT_TRUE(limiter_.TakeEnded().empty());  // neither window has ended
  now_ += 9 * kSecond;                         // "first" ended, "second" not yet
  std::vector<RepeatLimiter::Summary> summaries;
  EXPECT_TRUE(Line(L"third", &summaries));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].key, L"first");
  EXPECT_EQ(summaries[0].suppressed, 2u);

  now_ += 1 * kSecond;
  const auto flushed = limiter_.TakeEnded();
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].key, L"second");
  EXPECT_EQ(flushed[0].suppressed, 1u);
  EXPECT_TRUE(limiter_.TakeEnded().empty());  // each count is reported once

  // Windows that ended quiet leave nothing behind.
  now_ += 60 * kSecond;
  EXPECT_TRUE(limiter_.TakeEnded().empty());
  EXPECT_EQ(limiter_.TrackedKeys(), 0u);
}

TEST_F(RepeatLimiterTest, TakeAllReportsRunningWindowsAndStartsAfresh) {
  for (int i = 0; i < 7; ++i) Line(L"x");
  for (int i = 0; i < 3; ++i) Line(L"quiet");
  const auto all = limiter_.TakeAll();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].key, L"x");
  EXPECT_EQ(all[0].suppressed, 4u);
  EXPECT_TRUE(Line(L"x"));
  EXPECT_EQ(limiter_.TrackedKeys(), 1u);
}

TEST_F(RepeatLimiterTest, ManyDistinctKeysShareOneBoundedCount) {
  // 4 keys are tracked; the rest land in one overflow count with the same budget.
  std::vector<RepeatLimiter::Summary> summaries;
  int passed = 0;
  for (int i = 0; i < 1000; ++i) passed += Line(L"peer " + std::to_wstring(i), &summaries) ? 1 : 0;
  EXPECT_EQ(passed, 4 + 3);
  EXPECT_LE(limiter_.TrackedKeys(), 5u);
  now_ += 10 * kSecond;
  const auto ended = limiter_.TakeEnded();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].key, RepeatLimiter::kOverflowKey);
  EXPECT_EQ(ended[0].suppressed, 1000u - 7u);
}

TEST_F(RepeatLimiterTest, ThreadsShareTheBudgetAndLoseNoCount) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  std::atomic<int> passed{0};
  std::atomic<std::uint64_t> reported{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (t == 0 && i % 100 == 0) now_ += kSecond;  // windows end while the others log
        const RepeatLimiter::Verdict v = limiter_.Check(L"flood", 2);
        if (v.pass) ++passed;
        for (const auto& s : v.summaries) reported += s.suppressed;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (const auto& s : limiter_.TakeAll()) reported += s.suppressed;
  // Every line either passed or was counted in exactly one summary.
  EXPECT_EQ(static_cast<std::uint64_t>(passed.load()) + reported.load(), std::uint64_t{kThreads * kLines});
  EXPECT_LE(passed.load(), 3 * (kLines / 100 / 10 + 2));
}

TEST(LogLimited, AFloodBecomesAFewLinesAndOneSummary) {
  testing::LogCapture capture;
  // A key of its own: no other test shares this window.
  for (int i = 0; i < 50; ++i) LogLimited(kLogWarning, L"Rejecting %s: flood test %d", L"127.0.0.9", i);
  EXPECT_EQ(capture.Count(L"Rejecting 127.0.0.9: flood test"), std::size_t{kLimitedLinesPerWindow});
  EXPECT_TRUE(capture.Contains(L"Rejecting 127.0.0.9: flood test 0"));
  EXPECT_FALSE(capture.Contains(L"Rejecting 127.0.0.9: flood test 49"));
  LogSuppressedSummaries(true);
  const std::wstring summary =
      std::to_wstring(50 - kLimitedLinesPerWindow) + L" similar lines suppressed (Rejecting %s: flood test %d)";
  ASSERT_EQ(capture.Count(summary), 1u);
  for (const auto& e : capture.Entries()) {
    if (e.message == summary) {
      EXPECT_EQ(e.level, kLogWarning);
    }
  }
  // A key of the caller's counts apart from the format.
  capture.Clear();
  for (int i = 0; i < 8; ++i) LogLimitedAs(L"own key", kLogInfo, L"same format %d", i);
  for (int i = 0; i < 8; ++i) LogLimitedAs(L"other key", kLogInfo, L"same format %d", i);
  EXPECT_EQ(capture.Count(L"same format"), 2 * std::size_t{kLimitedLinesPerWindow});
  LogSuppressedSummaries(true);
}

}  // namespace
}  // namespace tvx
