// Protects admission from floods and from guessing the access code.
//
// At most 64 connections are admitted at once; a further one is closed at once. After 5 wrong
// codes from one source (an IPv4 address or an IPv6 /64) that source is blocked for 10 s, doubling
// with each further wrong code up to 10 minutes; a blocked source's connections are closed before
// anything is read. A correct code clears the source's record.
//
// Through a relay every viewer arrives from the relay's one address. A relay that tells the viewer's
// real source has it counted like a direct one. Otherwise everything else it sends (the session
// nonce, the ticket) the viewer chooses itself, so there wrong codes are counted per viewer session
// under the same rule, which keeps one viewer's typing mistakes from locking out the others, and
// those sessions together share one budget of code checks: 10 wrong codes at once, then one more
// every 6 s.
//
// Above all of it one global budget of wrong codes, whoever sends them: 30 at once, then one more
// every 2 s, at most 43,200 a day. Guessing a six-character code of 32 letters (about 10^9 codes)
// then takes some 34 years on average, however many addresses a guesser uses. While it is spent,
// every code check (right or wrong, so that the answer tells nothing) is refused with a refusal
// that says to wait; only a guesser working from many sources at once can keep it spent. An honest
// viewer is delayed for as long as that goes on and at most 2 s after it stops (a right code never
// spends the budget).
//
// TryCode counts a code in the same step that checks the block and the budgets, before any answer
// goes out, so parallel tries from one source cannot get more answers than the rule allows. It is
// the one place where a code, or anything else that proves a code, is reported right or wrong.
// Thread-safe; the clock is passed in so tests can drive it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tvx {

class AdmissionGuard {
 public:
  static constexpr std::uint32_t kMaxInProgress = 64;
  static constexpr std::uint32_t kFreeWrongCodes = 4;  // the fifth wrong code blocks
  static constexpr std::int64_t kFirstBlockMicros = 10'000'000;
  static constexpr std::int64_t kLongestBlockMicros = 600'000'000;
  // A record is forgotten this long after its last wrong code, once no block is running.
  static constexpr std::int64_t kForgetMicros = 600'000'000;
  // Bounds the memory a scan from many addresses can take.
  static constexpr std::size_t kMaxRecords = 4096;
  static constexpr std::uint32_t kRelayBudget = 10;
  static constexpr std::int64_t kRelayRefillMicros = 6'000'000;
  static constexpr std::uint32_t kGlobalBudget = 30;
  static constexpr std::int64_t kGlobalRefillMicros = 2'000'000;

  // Who tried a code: a direct peer's address, or a relay viewer, known by the source address the
  // relay told or else only by its session nonce.
  struct CodeSource {
    std::wstring address;  // empty for a relay viewer whose source the relay did not tell
    bool viaRelay = false;
    std::uint64_t nonce = 0;

    static CodeSource Direct(std::wstring address) { return {std::move(address), false, 0}; }
    // `viewerSource` as the relay sent it (UTF-8); empty or not an address: the relay did not say.
    static CodeSource Relay(std::string_view viewerSource, std::uint64_t nonce);
    // Counted by session under the shared relay budget.
    bool BySession() const { return viaRelay && address.empty(); }
  };
  enum class CodeVerdict {
    Right,
    Wrong,
    Blocked,    // the source is blocked: the code was not looked at
    Throttled,  // a budget is spent: the code was not looked at; the viewer is told to wait
  };
  struct CodeResult {
    CodeVerdict verdict;
    std::int64_t blockMicros = 0;  // Wrong: the length of the block that starts now, or 0
    bool logWarning = false;       // Throttled: true at most once per second
  };

  // A code from `source` was checked and found `right` (or not). Blocked and Throttled count
  // nothing and must not tell the viewer whether the code was right.
  CodeResult TryCode(const CodeSource& source, bool right, std::int64_t nowMicros);

  // Throttled: the relay's budget of code checks is spent for now.
  enum class Verdict { Admit, TooMany, Blocked, Throttled };

  struct Entry {
    Verdict verdict;
    bool logWarning;  // TooMany and Throttled: true at most once per second
  };

  // On Admit the caller must call End() when the admission is over.
  Entry Begin(const std::wstring& address, std::int64_t nowMicros);
  void End();

  // The pieces of TryCode, for callers that count a try after the fact. Returns the length of the
  // block that starts now, or 0 when none starts; it spends the global budget too.
  std::int64_t WrongCode(const std::wstring& address, std::int64_t nowMicros);
  void CorrectCode(const std::wstring& address);

  // A relay viewer's code is about to be checked: Admit, Blocked (this session guessed too often)
  // or Throttled. Nothing needs ending afterwards.
  Entry CheckRelaySession(std::uint64_t nonce, std::int64_t nowMicros);
  // As WrongCode and CorrectCode, for a relay viewer's session; a wrong one also spends the budgets.
  std::int64_t RelayWrongCode(std::uint64_t nonce, std::int64_t nowMicros);
  void RelayCorrectCode(std::uint64_t nonce);

  std::uint32_t inProgress() const;

 private:
  struct Record {
    std::uint32_t wrongCodes = 0;
    std::int64_t lastWrong = 0;
    std::int64_t blockedUntil = 0;
  };

  static bool Forgotten(const Record& record, std::int64_t nowMicros);
  // The record key of an address: its source (so an IPv6 /64 is one), or the text as it is.
  static std::wstring SourceKeyText(const std::wstring& address);
  static std::wstring RecordKey(const CodeSource& source);
  static bool Spent(std::int64_t fullAt, std::uint32_t budget, std::int64_t refill, std::int64_t nowMicros);
  static void Spend(std::int64_t& fullAt, std::int64_t refill, std::int64_t nowMicros);
  static std::wstring SessionKey(std::uint64_t nonce);
  std::int64_t WrongCodeLocked(const std::wstring& key, std::int64_t nowMicros);
  bool RateLimitedWarning(std::int64_t& last, bool& warned, std::int64_t nowMicros);
  void Prune(std::int64_t nowMicros);

  mutable std::mutex mutex_;
  std::uint32_t inProgress_ = 0;
  std::int64_t lastTooManyWarning_ = 0;
  bool warnedTooMany_ = false;
  std::unordered_map<std::wstring, Record> records_;
  // The relay budget as the time it is whole again (a virtual clock: each wrong code moves it
  // on by one refill); checks may go on while it lies less than the whole budget ahead.
  std::int64_t relayFullAt_ = 0;
  std::int64_t lastThrottledWarning_ = 0;
  bool warnedThrottled_ = false;
  // The global budget, the same way.
  std::int64_t globalFullAt_ = 0;
};

}  // namespace tvx
