// Plays the host's sound: the receiver writes packets into a 200 ms ring, a playback thread pulls
// from it into the output device every 5 ms, with silence when the ring runs dry.
//
// A playback thread that is stopped is told so through its own flag and joined later, outside the
// control lock, so that the window's StopSoon never waits for a device to close and a new format can
// start a new thread while the old one winds down.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include "viewer/sound_output.h"
#include "viewer/sound_ring.h"

namespace tvx {

class SoundPlayer {
 public:
  // Rates above this are refused like a zero rate: no device plays them and the ring would be huge.
  static constexpr std::uint32_t kMaxRate = 384000;
  static constexpr std::uint16_t kMaxChannels = 8;

  explicit SoundPlayer(SoundOutputFactory outputs = CreateDefaultSoundOutput);
  ~SoundPlayer() { Stop(); }
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // A sound format arrived (receiver thread). The same format while playing changes nothing; any
  // other restarts playback, and a bad one leaves the player stopped with a warning.
  void OnFormat(std::uint32_t rate, std::uint16_t channels);
  // Interleaved samples of `frames` frames arrived; ignored unless the player is active.
  void OnSamples(const std::uint8_t* littleEndianSamples, std::uint32_t frames);
  // Stops and joins the playback thread and empties the ring. Not from the playback thread.
  void Stop();
  // Stops playback and empties the ring without waiting: the thread ends within one 5 ms period
  // and is joined by the next OnFormat or Stop. For the window thread.
  void StopSoon();

  bool active() const { return activeRun_.load() != 0; }
  std::uint32_t rate() const { return rate_.load(); }
  std::uint16_t channels() const { return channels_.load(); }
  // For tests: how many samples the ring holds and could hold.
  std::size_t Buffered();
  std::size_t Capacity();

 private:
  using StopFlag = std::shared_ptr<std::atomic<bool>>;

  void PlaybackLoop(std::uint64_t run, StopFlag stop);
  // Control lock held: flags the running thread to stop and moves it to the threads to join.
  void RetireLocked();
  // Joins the retired threads; never with the control lock held.
  void JoinRetired();

  SoundOutputFactory outputs_;
  // Serialises starting and stopping (receiver thread and window thread); never taken by playback
  // and never held while joining.
  std::mutex controlMutex_;
  std::thread thread_;
  StopFlag stop_;                     // the running thread's flag
  std::vector<std::thread> retired_;  // stopped threads not yet joined
  std::uint64_t runs_ = 0;            // numbers the playback threads
  // The number of the thread that plays now, 0 when none: a thread that fails clears it only if it
  // is still its own, so an old thread winding down never hides a new one.
  std::atomic<std::uint64_t> activeRun_{0};
  std::atomic<std::uint32_t> rate_{0};
  std::atomic<std::uint16_t> channels_{0};
  std::mutex ringMutex_;
  SoundRing ring_;
  std::vector<std::int16_t> incoming_;  // receiver-thread scratch for one packet
};

}  // namespace tvx
