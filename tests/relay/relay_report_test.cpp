/*
 * Checks RelayReport, which counts sessions, carried bytes and refusals and, given a time plus a
 * host count and a connection count, returns a log line only once a full interval has passed since
 * the last one. Each test builds a report at kStart, feeds it events and asks LineAt for a line at
 * an offset from that start. Between lines the event counts start again from zero, while the
 * open-session count carries over.
 */
#include "relay_report.h"

#include <gtest/gtest.h>

namespace tvx::relay {
namespace {

using namespace std::chrono_literals;
using Clock = RelayReport::Clock;

// Every time in these tests is an offset from this fixed point an hour past the clock's epoch, so
// no test depends on the real clock.
const Clock::time_point kStart = Clock::time_point{} + 1h;

TEST(RelayReportTest, LineComesOncePerIntervalAndOnlyWhileSomethingIsGoingOn) {
  struct Case {
    const char* what;
    Clock::duration at;
    std::size_t open;
    bool carried;
    bool expectLine;
  };
  // At 59s there is no line even with four connections and traffic. At 60s one open connection is
  // enough, and so are bytes carried with nothing connected; nothing connected and nothing
  // happened gives none.
  const Case cases[] = {
      {"before the minute, even with traffic", 59s, 4, true, false},
      {"connected, nothing carried", 60s, 1, false, true},
      {"nothing connected, nothing happened", 60s, 0, false, false},
      {"everything gone, but bytes since the last line", 60s, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RelayReport report(kStart);
    if (c.carried) report.Carried(true, 10);
    EXPECT_EQ(report.LineAt(kStart + c.at, 0, c.open).has_value(), c.expectLine);
  }
}

TEST(RelayReportTest, LineCountsSinceTheLastLineAndKeepsWhatIsStillOpen) {
  RelayReport report(kStart);
  report.SessionStarted();
  report.SessionStarted();
  report.SessionEnded();
  report.Carried(true, 5000);
  report.Carried(true, 1000);
  report.Carried(false, 70);
  report.Refused(RefusalCause::NotHere);
  report.Refused(RefusalCause::ConnectionLimit);
  report.Refused(RefusalCause::NotHere);
  report.Refused(RefusalCause::UnknownTicket);
  // The hosts count (3) comes from the argument. Sessions open is 1 because two were started and
  // one ended. The 6000 bytes host to viewer are 5000 + 1000 from the Carried(true, ...) calls.
  // The refusal causes are listed in a fixed order rather than the order they arrived.
  auto line = report.LineAt(kStart + 60s, 3, 7);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            L"Carrying: 3 hosts registered, 1 sessions open (2 new), 6000 bytes host to viewer, 70 bytes viewer to "
            L"host, 4 connections refused (1 connection limit, 2 host not here, 1 unknown ticket)");

  // The next minute starts from nothing but the session still open.
  EXPECT_FALSE(report.LineAt(kStart + 119s, 3, 7));
  report.Refused(RefusalCause::FirstFrame);
  report.Refused(RefusalCause::Registration);
  // Only the two refusals since the last line are counted here, yet the one session still open is
  // kept.
  line = report.LineAt(kStart + 120s, 2, 3);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            L"Carrying: 2 hosts registered, 1 sessions open (0 new), 0 bytes host to viewer, 0 bytes viewer to host, "
            L"2 connections refused (1 bad or missing first frame, 1 registration refused)");
}

TEST(RelayReportTest, SleepingThroughSeveralMinutesGivesOneLineThenTheUsualPace) {
  RelayReport report(kStart);
  // A call ten minutes late gives one line, not ten. The next line is due at 11min, only 55s after
  // this one, so the pace stays on whole minutes from kStart.
  EXPECT_TRUE(report.LineAt(kStart + 10min + 5s, 0, 1));
  EXPECT_FALSE(report.LineAt(kStart + 10min + 30s, 0, 1));
  EXPECT_TRUE(report.LineAt(kStart + 11min, 0, 1));
  // An end without a start (a session that began before a restart of the count) never goes below 0.
  report.SessionEnded();
  EXPECT_EQ(report.sessionsOpen(), 0u);
}

}  // namespace
}  // namespace tvx::relay
