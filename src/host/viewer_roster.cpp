/*
 * Holds the viewers' sessions and hands out their ids. ClaimChannel joins a connection to the
 * active session with its nonce or makes a new one within the viewer limit. TakeDeparted drops
 * sessions whose second channel is overdue and takes ended ones off the list. WaitForWatcher
 * sleeps on a condition variable that ClaimChannel and WakeWaiters notify. Lists are returned as
 * copies, so callers use them without the lock.
 */
#include "host/viewer_roster.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/log_escape.h"

namespace tvx {

ViewerRoster::Claim ViewerRoster::ClaimChannel(
    std::uint64_t nonce, bool pointerChannel, std::uint32_t limit,
    const std::function<std::shared_ptr<ClientSession>(std::uint32_t id)>& make) {
  Claim claim;
  std::lock_guard lock(lock_);
  // Every active session is counted, the matched one included, but the limit only stops new
  // sessions: with limit 2 and two active, a third nonce gets Full while an existing viewer's
  // second channel still joins.
  for (const auto& s : sessions_) {
    if (!s->IsActive()) continue;
    ++claim.activeCount;
    if (!claim.session && s->identity().nonce == nonce) claim.session = s;
  }
  if (!claim.session) {
    if (claim.activeCount >= limit) return claim;
    // nextId_ only grows, so an id is not reused within this roster.
    claim.session = make(nextId_++);
    sessions_.push_back(claim.session);
  }
  claim.result = claim.session->ClaimChannel(pointerChannel) ? Claim::Result::Claimed : Claim::Result::Taken;
  // Only a newly claimed picture channel can produce a watcher, so only that wakes WaitForWatcher.
  if (!pointerChannel && claim.result == Claim::Result::Claimed) watcherCame_.notify_all();
  return claim;
}

std::shared_ptr<ClientSession> ViewerRoster::Find(std::uint64_t nonce) const {
  std::lock_guard lock(lock_);
  for (const auto& s : sessions_) {
    if (s->identity().nonce == nonce && s->IsActive()) return s;
  }
  return nullptr;
}

ViewerRoster::Sessions ViewerRoster::Snapshot() const {
  std::lock_guard lock(lock_);
  return sessions_;
}

ViewerRoster::Sessions ViewerRoster::Watching() const {
  Sessions watching;
  std::lock_guard lock(lock_);
  for (const auto& s : sessions_) {
    if (s->IsActive() && s->HasPicture()) watching.push_back(s);
  }
  return watching;
}

bool ViewerRoster::AnyWatchingLocked() const {
  return std::any_of(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->IsActive() && s->HasPicture(); });
}

bool ViewerRoster::AnyWatching() const {
  std::lock_guard lock(lock_);
  return AnyWatchingLocked();
}

bool ViewerRoster::WaitForWatcher(std::chrono::microseconds wait, const std::atomic<bool>& stop) {
  std::unique_lock lock(lock_);
  // The predicate is re-checked under the lock, so spurious wake-ups do no harm.
  watcherCame_.wait_for(lock, wait, [&] { return stop.load() || AnyWatchingLocked(); });
  // A set stop wins: false even if a watcher is present.
  return !stop.load() && AnyWatchingLocked();
}

void ViewerRoster::WakeWaiters() {
  { std::lock_guard lock(lock_); }  // a waiter between its check and its wait still hears this
  watcherCame_.notify_all();
}

ViewerRoster::Sessions ViewerRoster::TakeDeparted(std::int64_t nowMicros, std::int64_t overdueMicros) {
  Sessions removed;
  std::lock_guard lock(lock_);
  for (const auto& s : sessions_) {
    // Only settled, active sessions with one channel are judged: with 10 s overdue, one created 12
    // s ago still missing a channel is dropped.
    if (s->IsAttaching() || !s->IsActive() || s->HasBothChannels()) continue;
    if (nowMicros - s->identity().createdMicros > overdueMicros) {
      Log(kLogWarning, L"Dropping %s: only one channel arrived", EscapeForLog(s->name()));
      s->Drop();
    }
  }
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // An inactive session stays listed while an admission is still attaching it.
    if (!(*it)->IsActive() && !(*it)->IsAttaching()) {
      removed.push_back(*it);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

ViewerRoster::Sessions ViewerRoster::TakeAll() {
  Sessions all;
  std::lock_guard lock(lock_);
  // The swap leaves the roster empty.
  all.swap(sessions_);
  return all;
}

std::wstring ViewerRoster::NameOf(std::uint32_t id) const {
  std::lock_guard lock(lock_);
  const auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const auto& s) { return s->id() == id; });
  // An unknown id gives an empty name.
  return it != sessions_.end() ? (*it)->name() : std::wstring();
}

}  // namespace tvx
