// The viewers' sessions in order of arrival. Its lock guards only the list and the next viewer id;
// under it only the sessions' own flags are read or set, never a session's queue or a neighbour.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/client_session.h"

namespace tvx {

class ViewerRoster {
 public:
  using Sessions = std::vector<std::shared_ptr<ClientSession>>;

  struct Claim {
    enum class Result { Claimed, Full, Taken } result = Result::Full;
    std::shared_ptr<ClientSession> session;
    std::size_t activeCount = 0;  // the active sessions found
  };

  // Finds the active session with this nonce, or makes one with `make(id)` when fewer than `limit`
  // are active, and claims the channel in it.
  Claim ClaimChannel(std::uint64_t nonce, bool pointerChannel, std::uint32_t limit,
                     const std::function<std::shared_ptr<ClientSession>(std::uint32_t id)>& make);

  // The active session with this nonce, or none.
  std::shared_ptr<ClientSession> Find(std::uint64_t nonce) const;
  Sessions Snapshot() const;
  // The active sessions with a picture channel.
  Sessions Watching() const;
  bool AnyWatching() const;
  // Marks the sessions whose second channel did not come within `overdueMicros` as dropped, and
  // takes every ended session that no admission is attaching off the list.
  Sessions TakeDeparted(std::int64_t nowMicros, std::int64_t overdueMicros);
  Sessions TakeAll();
  // Waits up to `wait` for a session with a picture channel; false when none came or `stop` was
  // set. WakeWaiters ends the wait at once.
  bool WaitForWatcher(std::chrono::microseconds wait, const std::atomic<bool>& stop);
  void WakeWaiters();
  std::wstring NameOf(std::uint32_t id) const;

 private:
  bool AnyWatchingLocked() const;

  mutable std::mutex lock_;
  std::condition_variable watcherCame_;
  Sessions sessions_;
  std::uint32_t nextId_ = 1;
};

}  // namespace tvx
