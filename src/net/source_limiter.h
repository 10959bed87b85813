// Caps and rates per source address, for everything a stranger can start over and over (a
// connection, an admission in progress, a registration, an ID lookup): one source cannot take what
// is meant for all, and starting too fast is refused before any work is done.
//
// A source is an IPv4 address, or an IPv6 /64 (one home or one server usually holds a whole /64,
// so counting single IPv6 addresses would cap nothing). IPv4-mapped IPv6 counts as IPv4.
//
// No threads, sockets or clock of its own: callers pass the time. One mutex makes it safe to share
// between the threads that accept and admit.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/token_bucket.h"

namespace tvx {

struct SourceKey {
  enum Family : std::uint8_t { kIpv4 = 4, kIpv6 = 6 };
  std::uint8_t family = kIpv4;
  // IPv4: the four bytes, then zeros. IPv6: the first 64 bits.
  std::array<std::uint8_t, 8> bytes{};

  auto operator<=>(const SourceKey&) const = default;
  // "192.0.2.7" or "2001:db8:0:1::/64", for log lines.
  std::wstring Text() const;
};

// The source of a peer address as the listener gives it ("192.0.2.7", "2001:db8::1",
// "::ffff:192.0.2.7", "fe80::1%eth0"); nothing when the text is no address.
std::optional<SourceKey> SourceKeyOf(std::wstring_view address);

class SourceLimiter {
 public:
  struct Rules {
    // Held at once per source (connections open, admissions under way, IDs registered).
    std::uint32_t maxHeld = 8;
    // Starts per source: a burst of `burst`, then `perMinute` a minute (a token bucket).
    std::uint32_t burst = 20;
    std::uint32_t perMinute = 60;
    // Sources tracked at once; a new source beyond them is refused (kBusy) until some go.
    std::size_t maxSources = 16384;
  };
  enum class Verdict {
    kAllowed,
    kTooMany,  // the source holds its cap
    kTooFast,  // the source starts faster than its rate
    kBusy,     // too many sources tracked
  };

  explicit SourceLimiter(Rules rules) : rules_(rules) {}
  SourceLimiter(const SourceLimiter&) = delete;
  SourceLimiter& operator=(const SourceLimiter&) = delete;

  // One start from `source` that holds a slot until Release: counts toward the rate, then the cap.
  Verdict Acquire(const SourceKey& source, std::int64_t nowMicros);
  void Release(const SourceKey& source);
  // One start that holds nothing (a lookup, a wrong guess): the rate alone.
  Verdict Count(const SourceKey& source, std::int64_t nowMicros);

  std::uint32_t Held(const SourceKey& source) const;
  std::size_t TrackedSources() const;

  // A slot that releases itself: the usual way to hold one across an admission.
  class Hold {
   public:
    Hold() = default;
    Hold(SourceLimiter* limiter, SourceKey source) : limiter_(limiter), source_(source) {}
    Hold(Hold&& other) noexcept : limiter_(other.limiter_), source_(other.source_) { other.limiter_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { Reset(); }
    void Reset();
    explicit operator bool() const { return limiter_ != nullptr; }

   private:
    SourceLimiter* limiter_ = nullptr;
    SourceKey source_{};
  };
  // Acquire that returns a Hold (empty unless `verdict` is kAllowed).
  Hold AcquireHold(const SourceKey& source, std::int64_t nowMicros, Verdict& verdict);

 private:
  struct Entry {
    std::uint32_t held = 0;
    TokenBucket starts;
  };
  // The entry of `source`; null when a new one does not fit.
  Entry* FindLocked(const SourceKey& source, std::int64_t now);
  // Forgets sources that hold nothing and have a full bucket: they are like new ones.
  void ForgetIdleLocked(std::int64_t now);

  const Rules rules_;
  mutable std::mutex mutex_;
  std::map<SourceKey, Entry> entries_;
};

}  // namespace tvx
