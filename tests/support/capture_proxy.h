// A forwarding proxy on 127.0.0.1 that keeps a copy of every byte it passes, both ways: what
// anyone on the path between a viewer and a host (or relay) would see.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/dial.h"
#include "net/listener.h"

namespace tvx::testing {

class CaptureProxy {
 public:
  // Forwards every connection to 127.0.0.1:`target`.
  explicit CaptureProxy(std::uint16_t target) : target_(target) {
    std::wstring error;
    if (Listen(listener_, 0, error, ListenScope::kLoopback)) accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~CaptureProxy() {
    stop_.store(true);
    listener_.Shutdown();
    if (accept_.joinable()) accept_.join();
    for (auto& link : links_) {
      link->a.Shutdown();
      link->b.Shutdown();
    }
    for (auto& link : links_) {
      for (auto& pump : link->pumps) pump.join();
    }
  }
  CaptureProxy(const CaptureProxy&) = delete;
  CaptureProxy& operator=(const CaptureProxy&) = delete;

  bool ok() const { return listener_.IsOpen(); }
  std::uint16_t port() const { return listener_.Port(); }

  // Whether the bytes of one direction of one connection hold `needle`.
  bool Holds(const std::vector<std::uint8_t>& needle) const {
    if (needle.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& stream : streams_) {
      if (std::search(stream->begin(), stream->end(), needle.begin(), needle.end()) != stream->end()) return true;
    }
    return false;
  }

 private:
  struct Link {
    Connection a;  // the dialing side
    Connection b;  // towards the target
    std::vector<std::thread> pumps;
  };

  void AcceptLoop() {
    while (!stop_.load()) {
      sock::Handle socket = sock::kInvalid;
      std::wstring address;
      const Listener::AcceptResult result = listener_.Accept(socket, address);
      if (result == Listener::AcceptResult::kStopped) return;
      if (result != Listener::AcceptResult::kAccepted) continue;
      auto link = std::make_unique<Link>();
      link->a.Attach(socket);
      std::wstring error;
      if (!Dial(link->b, L"127.0.0.1", target_, 3000, error)) continue;
      Link* l = link.get();
      l->pumps.emplace_back([this, l] { Pump(l->a, l->b); });
      l->pumps.emplace_back([this, l] { Pump(l->b, l->a); });
      links_.push_back(std::move(link));
    }
  }

  // Copies bytes from `from` to `to` until either side ends, then ends both.
  void Pump(Connection& from, Connection& to) {
    std::vector<std::uint8_t>* stream = nullptr;
    {
      // Each direction apart, so that no message is split by bytes going the other way.
      std::lock_guard<std::mutex> lock(mutex_);
      streams_.push_back(std::make_unique<std::vector<std::uint8_t>>());
      stream = streams_.back().get();
    }
    std::uint8_t buffer[16384];
    for (;;) {
      std::int64_t n = 0;
      {
        const Connection::SocketUse use = from.Use();
        if (!use || from.IsClosing()) break;
        n = sock::RecvSome(use.handle(), buffer, sizeof buffer);
        if (n < 0 && sock::IsWouldBlock(sock::LastError())) {
          sock::WaitSocket(use.handle(), sock::WaitFor::kRead, 50);
          continue;
        }
      }
      if (n <= 0) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stream->insert(stream->end(), buffer, buffer + n);
      }
      if (!to.SendRaw(buffer, static_cast<std::uint64_t>(n))) break;
    }
    from.Shutdown();
    to.Shutdown();
  }

  std::uint16_t target_;
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::vector<std::unique_ptr<Link>> links_;  // only the accept thread adds, until it is joined
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> streams_;
};

}  // namespace tvx::testing
