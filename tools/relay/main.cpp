// tavrix-relay: the relay server Tavrix users run themselves so that a viewer can reach a host
// across the internet. Both sides dial out to it; it pairs them by the host's nine-digit ID.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "foundation/command_line.h"
#include "foundation/log.h"
#include "foundation/log_limited.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "relay_descriptor_limit.h"
#include "relay_server.h"

namespace {

// hardware_concurrency may report 0 when the core count is unknown, so at least one thread is
// always used.
unsigned DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// A default-built RelayOptions supplies the per-address figures, so the help text shows the same
// defaults the server would use.
void PrintUsage(std::FILE* out) {
  const tvx::relay::RelayOptions defaults;
  std::fprintf(out,
               "usage: tavrix-relay [--port N] [--bind ADDRESS] [--max-connections N] [--threads N]\n"
               "                    [--per-address-connections N] [--per-address-ids N]\n"
               "                    [--per-address-lookups N] [--version]\n"
               "\n"
               "  --port N             TCP port to listen on (default 7788)\n"
               "  --bind ADDRESS       listen on this address only (default: all, IPv4 and IPv6)\n"
               "  --max-connections N  connections open at once before new ones are refused (default 20000)\n"
               "  --threads N          threads that carry connections (default: one per core, here %u)\n"
               "  --per-address-connections N\n"
               "                       connections one address (an IPv6 /64) holds at once (default %u)\n"
               "  --per-address-ids N  IDs one address registers at once (default %u)\n"
               "  --per-address-lookups N\n"
               "                       viewer connections by ID one address starts a minute (default %u)\n"
               "  --version            print the version and stop\n"
               "  --help               print this and stop\n"
               "\n"
               "Hosts register under their ID; viewers connect with that ID. While anything is connected\n"
               "the relay logs a line a minute to stderr: hosts registered, sessions carried, bytes carried\n"
               "each way and connections refused. Stop with Ctrl+C or SIGTERM.\n",
               DefaultThreads(), defaults.connectionsPerSource.maxHeld, defaults.registrationsPerSource.maxHeld,
               defaults.lookupsPerSource.perMinute);
}

// Accepts only a whole decimal number from 0 to max: null or empty text, trailing characters
// ("80x"), a leading '-' and anything above max ("70000" for a port) all fail. An out-of-range
// strtoull result is ULLONG_MAX, which is above every max used here, so it fails as well.
bool ParseNumber(const char* text, unsigned long long max, unsigned long long* out) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != 0 || value > max || text[0] == '-') return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tvx::relay::RelayOptions options;
  unsigned threads = DefaultThreads();
  tvx::UseUtf8Console();
  const std::vector<std::string> args = tvx::CommandLineArguments(argc, argv);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The next argument, or null at the end; an option that takes a value consumes it with ++i. A
    // missing or unparsable value falls through to the bad-option branch, which exits with 2.
    const char* value = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
    unsigned long long number = 0;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("tavrix-relay %s\n", tvx::kVersionText);
      return 0;
    } else if (arg == "--port" && ParseNumber(value, 65535, &number)) {
      options.port = static_cast<std::uint16_t>(number);
      ++i;
    } else if (arg == "--bind" && value != nullptr) {
      options.bind = value;
      ++i;
    } else if (arg == "--max-connections" && ParseNumber(value, 1000000, &number) && number > 0) {
      options.maxConnections = static_cast<std::size_t>(number);
      ++i;
    } else if (arg == "--threads" && ParseNumber(value, 256, &number) && number > 0) {
      threads = static_cast<unsigned>(number);
      ++i;
    } else if (arg == "--per-address-connections" && ParseNumber(value, 1000000, &number) && number > 0) {
      // An office behind one address needs more; the rate of new connections grows with it.
      options.connectionsPerSource.maxHeld = static_cast<std::uint32_t>(number);
      // The burst never drops below twice the held limit. For example, --per-address-connections
      // 50 makes the burst at least 100, or leaves it larger if the default already is.
      options.connectionsPerSource.burst = std::max(options.connectionsPerSource.burst, options.connectionsPerSource.maxHeld * 2);
      ++i;
    } else if (arg == "--per-address-ids" && ParseNumber(value, 100000, &number) && number > 0) {
      options.registrationsPerSource.maxHeld = static_cast<std::uint32_t>(number);
      // A source may register all of its allowed IDs at once, so the burst is at least maxHeld.
      options.registrationsPerSource.burst = std::max(options.registrationsPerSource.burst, options.registrationsPerSource.maxHeld);
      ++i;
    } else if (arg == "--per-address-lookups" && ParseNumber(value, 100000, &number) && number > 0) {
      options.lookupsPerSource.perMinute = static_cast<std::uint32_t>(number);
      // The burst equals the per-minute rate, so a source can spend a whole minute's lookups in
      // one go.
      options.lookupsPerSource.burst = static_cast<std::uint32_t>(number);
      ++i;
    } else {
      std::fprintf(stderr, "tavrix-relay: bad option '%s' (try --help)\n", arg.c_str());
      return 2;
    }
  }

  // One line per event on stderr, whatever the platform's debugger output does.
  tvx::SetLogToDebugOutput(false);
  // It is static, so the capture-less observer below can use it, and it lives for the whole
  // program.
  static std::mutex stderrMutex;  // several threads log; each line is stamped and written whole
  tvx::SetLogObserver([](std::uint32_t level, const std::wstring& message) {
    std::lock_guard lock(stderrMutex);
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // This is the sub-second part of the current time: 1234 ms since the epoch gives 234, and %03d
    // prints 5 as "005".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&seconds));  // under the mutex
    const std::string line = tvx::WideToUtf8(
        tvx::FormatText(L"%s.%03d %s %s\n", stamp, static_cast<int>(millis), tvx::LogLevelName(level), message));
    std::fwrite(line.data(), 1, line.size(), stderr);
  });

  tvx::relay::RaiseDescriptorLimit();  // every connection is a descriptor
  // The thread count is passed to the io_context as its concurrency hint.
  asio::io_context io(static_cast<int>(threads));
  tvx::relay::RelayServer server(io, options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "tavrix-relay: %s\n", error.c_str());
    return 1;
  }
  // The signal set is only set up after Start succeeds; a failed start returns before any thread
  // runs.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // An error code, such as the one from a cancelled wait, means no signal arrived, so the server
  // is not stopped.
  signals.async_wait([&](const asio::error_code& ec, int) {
    if (ec) return;
    tvx::Log(tvx::kLogInfo, L"Stopping");
    // Stop closes the listeners, the watch timer and every link. As their coroutines finish,
    // io.run runs out of work and returns on every thread.
    server.Stop();
  });
  tvx::Log(tvx::kLogInfo, L"Relay carries connections on %u threads", threads);
  std::vector<std::thread> pool;
  // The main thread is the last runner, so --threads 1 starts no extra thread.
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  // The extra threads are joined only after the main thread's run has returned, so the summary and
  // final line come after all work has ended.
  for (std::thread& thread : pool) thread.join();
  tvx::LogSuppressedSummaries(true);  // what the last burst held back is still told
  tvx::Log(tvx::kLogInfo, L"Relay stopped");
  return 0;
}
