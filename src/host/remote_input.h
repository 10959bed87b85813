// Remote input: the injector with its control state, the arbiter that decides whose mouse it is,
// and whether the host allows control at all. Its lock guards all three and is held across the
// injector's calls into the input sink, so that input let through before control went off is
// always followed by the release that ends it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "host/control_arbiter.h"
#include "host/session_neighbours.h"
#include "media/input_injector.h"
#include "media/input_platform.h"
#include "media/input_sink.h"

namespace tvx {

class RemoteInput final : public InputGate {
 public:
  RemoteInput(InputSink& sink, InputPlatform& platform, std::function<std::uint64_t()> clockMs);

  // Turning control off does not release anything by itself: the caller follows with ReleaseAll.
  void SetControlAllowed(bool allowed);
  // The desktop rectangle remote mouse positions are measured against.
  void SetRegion(const Rect& rect);

  bool ControlAllowed() const override { return allowed_.load(); }
  void Key(const ControlKey& key) override;
  void Text(const ControlText& text) override;
  void ReleaseAll() override;
  bool Mouse(std::uint32_t viewerId, const ControlMouse& mouse, ControlStatus& status, std::uint64_t& nowMs) override;
  void ViewerLeft(std::uint32_t viewerId) override;

 private:
  std::function<std::uint64_t()> clockMs_;
  std::mutex lock_;
  InputInjector injector_;
  ControlArbiter arbiter_;
  // Also read under the lock; written alone so that ControlAllowed never waits for the sink.
  std::atomic<bool> allowed_{false};
};

}  // namespace tvx
