#include "net/source_limiter.h"

#include <algorithm>
#include <vector>

#include "foundation/format.h"

namespace tvx {
namespace {

bool ParseIpv4(std::wstring_view text, std::uint8_t out[4]) {
  int part = 0;
  std::size_t i = 0;
  while (part < 4) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9' && digits < 4) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - L'0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    out[part++] = static_cast<std::uint8_t>(value);
    if (part < 4) {
      if (i >= text.size() || text[i] != L'.') return false;
      ++i;
    }
  }
  return i == text.size();
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Groups of one side of "::"; a dotted IPv4 tail (allowed only when `tailMayBeIpv4`) gives two.
bool ParseGroups(std::wstring_view text, bool tailMayBeIpv4, std::vector<std::uint16_t>& groups) {
  if (text.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(L':', start);
    const std::wstring_view group = text.substr(start, colon == std::wstring_view::npos ? std::wstring_view::npos : colon - start);
    if (colon == std::wstring_view::npos && tailMayBeIpv4 && group.find(L'.') != std::wstring_view::npos) {
      std::uint8_t v4[4];
      if (!ParseIpv4(group, v4)) return false;
      groups.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
      groups.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
      return true;
    }
    if (group.empty() || group.size() > 4) return false;
    std::uint32_t value = 0;
    for (wchar_t c : group) {
      const int h = HexValue(c);
      if (h < 0) return false;
      value = value << 4 | static_cast<std::uint32_t>(h);
    }
    groups.push_back(static_cast<std::uint16_t>(value));
    if (groups.size() > 8) return false;
    if (colon == std::wstring_view::npos) return true;
    start = colon + 1;
  }
}

bool ParseIpv6(std::wstring_view text, std::uint16_t out[8]) {
  std::vector<std::uint16_t> head, tail;
  const std::size_t gap = text.find(L"::");
  if (gap == std::wstring_view::npos) {
    if (!ParseGroups(text, true, head) || head.size() != 8) return false;
  } else {
    if (text.find(L"::", gap + 1) != std::wstring_view::npos) return false;
    if (!ParseGroups(text.substr(0, gap), false, head) || !ParseGroups(text.substr(gap + 2), true, tail)) return false;
    if (head.size() + tail.size() > 7) return false;
  }
  std::fill(out, out + 8, std::uint16_t{0});
  std::copy(head.begin(), head.end(), out);
  std::copy(tail.begin(), tail.end(), out + (8 - tail.size()));
  return true;
}

}  // namespace

std::wstring SourceKey::Text() const {
  if (family == kIpv4) return FormatText(L"%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return FormatText(L"%x:%x:%x:%x::/64", bytes[0] << 8 | bytes[1], bytes[2] << 8 | bytes[3], bytes[4] << 8 | bytes[5],
                    bytes[6] << 8 | bytes[7]);
}

std::optional<SourceKey> SourceKeyOf(std::wstring_view address) {
  if (address.size() >= 2 && address.front() == L'[' && address.back() == L']') {
    address = address.substr(1, address.size() - 2);
  }
  // A zone ("%eth0") names the local interface, not the peer.
  const std::size_t zone = address.find(L'%');
  if (zone != std::wstring_view::npos) address = address.substr(0, zone);
  SourceKey key;
  if (address.find(L':') == std::wstring_view::npos) {
    if (!ParseIpv4(address, key.bytes.data())) return std::nullopt;
    return key;
  }
  std::uint16_t groups[8];
  if (!ParseIpv6(address, groups)) return std::nullopt;
  const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                      groups[5] == 0xFFFF;
  if (mapped) {
    key.bytes = {static_cast<std::uint8_t>(groups[6] >> 8), static_cast<std::uint8_t>(groups[6]),
                 static_cast<std::uint8_t>(groups[7] >> 8), static_cast<std::uint8_t>(groups[7])};
    return key;
  }
  key.family = SourceKey::kIpv6;
  for (int i = 0; i < 4; ++i) {
    key.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    key.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  return key;
}

void SourceLimiter::ForgetIdleLocked(std::int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.held == 0 && it->second.starts.Full(now)) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

SourceLimiter::Entry* SourceLimiter::FindLocked(const SourceKey& source, std::int64_t now) {
  auto it = entries_.find(source);
  if (it == entries_.end()) {
    if (entries_.size() >= rules_.maxSources) ForgetIdleLocked(now);
    if (entries_.size() >= rules_.maxSources) return nullptr;
    it = entries_.emplace(source, Entry{0, TokenBucket(rules_.burst, rules_.perMinute, now)}).first;
  }
  return &it->second;
}

SourceLimiter::Verdict SourceLimiter::Acquire(const SourceKey& source, std::int64_t nowMicros) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindLocked(source, nowMicros);
  if (entry == nullptr) return Verdict::kBusy;
  // The cap first: a source at its cap spends no token on a start that cannot happen.
  if (entry->held >= rules_.maxHeld) return Verdict::kTooMany;
  if (!entry->starts.Take(nowMicros)) return Verdict::kTooFast;
  ++entry->held;
  return Verdict::kAllowed;
}

void SourceLimiter::Release(const SourceKey& source) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(source);
  if (it != entries_.end() && it->second.held > 0) --it->second.held;
}

SourceLimiter::Verdict SourceLimiter::Count(const SourceKey& source, std::int64_t nowMicros) {
  std::lock_guard lock(mutex_);
  Entry* entry = FindLocked(source, nowMicros);
  if (entry == nullptr) return Verdict::kBusy;
  return entry->starts.Take(nowMicros) ? Verdict::kAllowed : Verdict::kTooFast;
}

std::uint32_t SourceLimiter::Held(const SourceKey& source) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(source);
  return it == entries_.end() ? 0 : it->second.held;
}

std::size_t SourceLimiter::TrackedSources() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

SourceLimiter::Hold& SourceLimiter::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Reset();
    limiter_ = other.limiter_;
    source_ = other.source_;
    other.limiter_ = nullptr;
  }
  return *this;
}

void SourceLimiter::Hold::Reset() {
  if (limiter_ != nullptr) limiter_->Release(source_);
  limiter_ = nullptr;
}

SourceLimiter::Hold SourceLimiter::AcquireHold(const SourceKey& source, std::int64_t nowMicros, Verdict& verdict) {
  verdict = Acquire(source, nowMicros);
  return verdict == Verdict::kAllowed ? Hold(this, source) : Hold();
}

}  // namespace tvx
