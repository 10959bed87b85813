// A relay server on a few threads of its own on a loopback port, for the host's tests that go
// through one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay_server.h"

namespace tvx::testing {

// Listens on 127.0.0.1 at `port` (0: one the system picks), which can be reused after a restart.
class RunningRelay {
 public:
  // More threads than cores, as a relay on a bigger machine would run.
  static constexpr int kThreads = 3;

  explicit RunningRelay(std::uint16_t port = 0) : RunningRelay(relay::RelayOptions{}, port) {}
  // With options of the test's own; bind and port are set here.
  explicit RunningRelay(relay::RelayOptions options, std::uint16_t port = 0) {
    options.bind = "127.0.0.1";
    options.port = port;
    server_ = std::make_unique<relay::RelayServer>(io_, options);
    std::string error;
    started_ = server_->Start(&error);
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~RunningRelay() {
    asio::post(io_, [this] { server_->Stop(); });
    for (std::thread& thread : threads_) thread.join();
  }
  bool started() const { return started_; }
  std::uint16_t port() const { return server_->port(); }

 private:
  asio::io_context io_{kThreads};
  std::unique_ptr<relay::RelayServer> server_;
  std::vector<std::thread> threads_;
  bool started_ = false;
};

}  // namespace tvx::testing
