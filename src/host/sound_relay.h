// The host's sound for its listeners: the capture runs while sound is shared and some viewer asked
// for it, and each captured packet is queued for every such viewer, whose pointer sender writes it.
// Neither the capture thread nor a caller ever waits for a viewer's socket, so one slow viewer
// costs the others nothing and stopping the capture is never held up by the network.
//
// Its lock guards the capture and whether it runs; it is held while the capture starts or stops
// (which waits for the sound device only). The capture thread's packets never take it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "host/session_neighbours.h"
#include "host/viewer_roster.h"
#include "media/loopback_source.h"
#include "media/sound_capture.h"

namespace tvx {

class SoundRelay final : public SoundFeed {
 public:
  // `shared` says whether the host shares its sound now.
  SoundRelay(LoopbackSourceFactory source, const ViewerRoster& roster, std::function<bool()> shared);
  ~SoundRelay() override;

  // Starts or stops the capture as the host and the listeners want it. True when it started the
  // capture just now (the format is then queued for every listener).
  bool Update();
  void Stop();

  void SoundWishChanged(ClientSession& session, bool on) override;

 private:
  void OnPacket(const short* samples, unsigned int frames);
  void QueueFormat(ClientSession& session);

  const ViewerRoster& roster_;
  std::function<bool()> shared_;
  std::atomic<std::uint32_t> sequence_{0};

  std::mutex lock_;
  std::unique_ptr<SoundCapture> capture_;
  bool capturing_ = false;
};

}  // namespace tvx
