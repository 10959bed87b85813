// What the relay tells its operator once a minute: the hosts registered now, the sessions it
// carries, the bytes carried each way and the connections refused (and why) since the last line.
// No clock and no threads here: the server feeds the counts in and asks for the line at the time
// it reads from its own (injectable) clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tvx::relay {

// Why a connection was turned away, as the line names it.
enum class RefusalCause {
  ConnectionLimit,  // the relay held as many connections as it may
  FirstFrame,       // no first frame in time, too large, or not a relay message
  Registration,     // a registration refused (bad ID, wrong version, ID in use)
  NotHere,          // a viewer asked for an ID that no host holds
  UnknownTicket,    // a dial-back with a ticket that is not live
};

class RelayReport {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{60};

  explicit RelayReport(Clock::time_point start, Clock::duration interval = kInterval);

  void Carried(bool toViewer, std::uint64_t bytes);
  void SessionStarted();
  void SessionEnded();
  void Refused(RefusalCause why);

  // The line due at `now`, if any: one per interval, and only when something was connected or
  // something happened since the last line. The counts since the last line start again from zero.
  std::optional<std::wstring> LineAt(Clock::time_point now, std::uint32_t hostsRegistered,
                                     std::size_t openConnections);

  std::uint64_t sessionsOpen() const { return sessionsOpen_; }

 private:
  Clock::duration interval_;
  Clock::time_point due_;
  std::uint64_t sessionsOpen_ = 0;
  std::uint64_t sessionsStarted_ = 0;
  std::uint64_t toViewer_ = 0;
  std::uint64_t toHost_ = 0;
  std::map<RefusalCause, std::uint64_t> refused_;
};

}  // namespace tvx::relay
