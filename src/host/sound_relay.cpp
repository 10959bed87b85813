/*
 * Keeps the loopback capture running while the host shares sound and at least one listener wants
 * it, and hands each captured packet to those listeners' pointer queues. Update takes a roster
 * snapshot to find the listeners and starts or stops the capture under the lock. Once the lock is
 * released, it queues the format to the listeners it found. SoundWishChanged runs Update first and
 * then, if the capture was already running, tells only the session that just asked. Packets are
 * numbered from an atomic counter that keeps counting across capture restarts.
 */
#include "host/sound_relay.h"

#include <cstring>
#include <utility>

#include "foundation/log.h"
#include "net/message_types.h"
#include "net/pointer_messages.h"

namespace tvx {
namespace {

// All three must hold: an active session, a pointer channel (the queue that carries sound) and the
// viewer's own wish for sound.
bool IsListener(const ClientSession& session) {
  return session.IsActive() && session.HasPointer() && session.WantsSound();
}

}  // namespace

SoundRelay::SoundRelay(LoopbackSourceFactory source, const ViewerRoster& roster, std::function<bool()> shared)
    : roster_(roster), shared_(std::move(shared)), capture_(std::make_unique<SoundCapture>(std::move(source))) {}

SoundRelay::~SoundRelay() { Stop(); }

void SoundRelay::Stop() {
  std::lock_guard lock(lock_);
  capture_->Stop();
  capturing_ = false;
}

bool SoundRelay::Update() {
  ViewerRoster::Sessions listeners;
  for (const auto& session : roster_.Snapshot()) {
    if (IsListener(*session)) listeners.push_back(session);
  }
  // The host's switch is checked together with the listeners, so turning sharing off stops the
  // capture even while viewers still want sound.
  const bool wanted = shared_() && !listeners.empty();

  bool started = false;
  {
    std::lock_guard lock(lock_);
    // The capture thread ends by itself when the device fails; then it may be started again.
    if (capturing_ && !capture_->running()) capturing_ = false;
    // Returning false here also means no format was queued by this call.
    if (wanted == capturing_) return false;
    if (wanted) {
      std::wstring error;
      if (capture_->Start([this](const short* samples, unsigned int frames) { OnPacket(samples, frames); }, error)) {
        capturing_ = true;
        started = true;
      } else {
        Log(kLogWarning, L"Audio: could not start: %s", error);
      }
    } else {
      capture_->Stop();
      capturing_ = false;
    }
  }
  // Queued after the lock is released, to the listeners found before it was taken.
  if (started) {
    for (const auto& session : listeners) QueueFormat(*session);
  }
  return started;
}

void SoundRelay::SoundWishChanged(ClientSession& session, bool on) {
  const bool startedNow = Update();
  // A capture that just started has told every listener already.
  if (!on || startedNow) return;
  bool capturing = false;
  {
    std::lock_guard lock(lock_);
    capturing = capturing_;
  }
  if (capturing) QueueFormat(session);
}

void SoundRelay::QueueFormat(ClientSession& session) {
  SoundFormat format;
  format.sampleRate = capture_->sampleRate();
  format.channels = static_cast<std::uint16_t>(capture_->channels());
  format.bitsPerSample = 16;
  session.pointerQueue().SoundFormatChanged(format);
}

void SoundRelay::OnPacket(const short* samples, unsigned int frames) {
  if (samples == nullptr || frames == 0) return;
  // fetch_add returns the previous value, so the first packet is numbered 1.
  const std::uint32_t sequence = sequence_.fetch_add(1) + 1;
  // Two bytes per 16-bit sample, for example 480 stereo frames give 480 × 2 × 2 = 1920 bytes; a
  // packet whose header and samples would exceed kFrameCap is dropped, never split.
  const std::uint64_t sampleBytes = static_cast<std::uint64_t>(frames) * capture_->channels() * 2;
  if (sampleBytes == 0 || kSoundDataHeaderSize + sampleBytes > kFrameCap) return;

  std::shared_ptr<const Bytes> packet;
  for (const auto& session : roster_.Snapshot()) {
    if (!IsListener(*session)) continue;
    // The copy is made only once a listener is found, so a packet with no listener left costs no
    // allocation.
    if (!packet) {
      // Built once, shared by every listener.
      Bytes payload = Encode(SoundDataHeader{sequence, frames});
      const std::size_t headerSize = payload.size();
      payload.resize(headerSize + static_cast<std::size_t>(sampleBytes));
      std::memcpy(payload.data() + headerSize, samples, static_cast<std::size_t>(sampleBytes));
      packet = std::make_shared<const Bytes>(std::move(payload));
    }
    session->pointerQueue().SoundPacket(packet);
  }
}

}  // namespace tvx
