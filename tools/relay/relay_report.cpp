/*
 * Collects counts between report lines and turns them into the once-a-minute line. Carried,
 * SessionStarted, SessionEnded and Refused add to the counters. LineAt is polled with the current
 * time, decides whether a line is due and worth writing, formats it, and then resets every counter
 * except sessionsOpen_, which tracks sessions still running.
 */
#include "relay_report.h"

#include "foundation/format.h"

namespace tvx::relay {
namespace {

const wchar_t* RefusalName(RefusalCause why) {
  switch (why) {
    case RefusalCause::ConnectionLimit:
      return L"connection limit";
    case RefusalCause::FirstFrame:
      return L"bad or missing first frame";
    case RefusalCause::Registration:
      return L"registration refused";
    case RefusalCause::NotHere:
      return L"host not here";
    case RefusalCause::UnknownTicket:
      return L"unknown ticket";
  }
  // This is reached only for a value outside the listed causes.
  return L"?";
}

}  // namespace

RelayReport::RelayReport(Clock::time_point start, Clock::duration interval)
    : interval_(interval), due_(start + interval) {}

void RelayReport::Carried(bool toViewer, std::uint64_t bytes) { (toViewer ? toViewer_ : toHost_) += bytes; }

void RelayReport::SessionStarted() {
  ++sessionsOpen_;
  ++sessionsStarted_;
}

void RelayReport::SessionEnded() {
  // An end without a matching start leaves the count at zero instead of wrapping around.
  if (sessionsOpen_ > 0) --sessionsOpen_;
}

void RelayReport::Refused(RefusalCause why) { ++refused_[why]; }

std::optional<std::wstring> RelayReport::LineAt(Clock::time_point now, std::uint32_t hostsRegistered,
                                                std::size_t openConnections) {
  if (now < due_) return std::nullopt;
  // A relay that slept through several intervals (a suspended machine) gives one line, not many.
  while (due_ <= now) due_ += interval_;
  std::uint64_t refusedTotal = 0;
  for (const auto& [why, count] : refused_) refusedTotal += count;
  const bool happened = sessionsStarted_ > 0 || toViewer_ > 0 || toHost_ > 0 || refusedTotal > 0;
  // With nothing connected and nothing counted, the interval passes silently and the counters are
  // not touched.
  if (openConnections == 0 && !happened) return std::nullopt;

  std::wstring line = FormatText(
      L"Carrying: %u hosts registered, %llu sessions open (%llu new), %llu bytes host to viewer, %llu bytes viewer "
      L"to host, %llu connections refused",
      hostsRegistered, static_cast<unsigned long long>(sessionsOpen_),
      static_cast<unsigned long long>(sessionsStarted_), static_cast<unsigned long long>(toViewer_),
      static_cast<unsigned long long>(toHost_), static_cast<unsigned long long>(refusedTotal));
  if (refusedTotal > 0) {
    line += L" (";
    bool first = true;
    // The map is ordered by cause, so the breakdown always lists the causes in their declared
    // order.
    for (const auto& [why, count] : refused_) {
      line += FormatText(first ? L"%llu %s" : L", %llu %s", static_cast<unsigned long long>(count), RefusalName(why));
      first = false;
    }
    line += L")";
  }
  sessionsStarted_ = 0;
  toViewer_ = 0;
  toHost_ = 0;
  refused_.clear();
  return line;
}

}  // namespace tvx::relay
