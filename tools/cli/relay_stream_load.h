// Many sessions at once, each a steady picture stream from host to viewer, carried either by a
// relay or by direct connections over 127.0.0.1: what arrives, and how long each frame took.
// The load runs on its own threads with an io_context of its own, apart from the relay's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvx::cli {

struct StreamLoad {
  int sessions = 100;
  int framesPerSecond = 30;     // per session; 0: as fast as the path takes them
  std::uint32_t frameBytes = 64 * 1024;
  std::chrono::milliseconds warmUp{1000};
  std::chrono::milliseconds measure{3000};
  int threads = 1;              // the load's own threads
  // Called when the measured span starts and when it ends (from a thread of the load's own).
  std::function<void()> onMeasureStart;
  std::function<void()> onMeasureEnd;
};

struct StreamResult {
  bool ok = false;
  std::string error;
  double seconds = 0;            // the measured span
  std::uint64_t bytes = 0;       // payload and headers received by the viewers in it
  std::vector<double> latencyMs; // one per frame received in it: send to full arrival
};

// Through a relay listening on 127.0.0.1:`relayPort`: every session registers its own host ID,
// asks for it as a viewer, and dials back with the ticket, as the program does.
StreamResult RunRelayedStreams(std::uint16_t relayPort, const StreamLoad& load);
// The same sessions over direct connections.
StreamResult RunDirectStreams(const StreamLoad& load);

// The value below which `fraction` of `values` lie (nearest rank); 0 for none.
double Percentile(std::vector<double> values, double fraction);

}  // namespace tvx::cli
