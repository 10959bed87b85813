/*
 * Turns the host's sound messages into playback. OnFormat checks a format, sizes the ring and
 * starts a numbered playback thread with its own stop flag. OnSamples converts each packet into
 * 16-bit samples and appends them to the ring under ringMutex_, and the playback thread drains the
 * ring into the output device. Stopping flags the thread and moves it to retired_; JoinRetired
 * joins it only after the control lock is released, so a stop never waits on a closing device
 * while holding that lock.
 */
#include "viewer/sound_player.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "foundation/log.h"
#include "foundation/com_apartment.h"

namespace tvx {

SoundPlayer::SoundPlayer(SoundOutputFactory outputs) : outputs_(std::move(outputs)) {}

void SoundPlayer::OnFormat(std::uint32_t rate, std::uint16_t channels) {
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    // A same format returns early only while a thread is active: when the last thread failed to
    // open its device, activeRun_ is 0, so the same format starts a new try.
    if (active() && rate_ == rate && channels_ == channels) return;
    // The old thread is retired before the format is checked, so a bad format also leaves the
    // player stopped.
    RetireLocked();
    if (rate == 0 || rate > kMaxRate || channels == 0 || channels > kMaxChannels) {
      Log(kLogWarning, L"Audio: cannot play it here: %s", L"Bad audio format.");
    } else {
      rate_ = rate;
      channels_ = channels;
      {
        std::lock_guard<std::mutex> lock(ringMutex_);
        ring_.Allocate(rate, channels);
      }
      // activeRun_ is set before the thread starts, so a failing thread's compare-exchange finds
      // its own number.
      const std::uint64_t run = ++runs_;
      stop_ = std::make_shared<std::atomic<bool>>(false);
      activeRun_ = run;
      try {
        thread_ = std::thread([this, run, stop = stop_] { PlaybackLoop(run, stop); });
      } catch (const std::system_error&) {
        activeRun_ = 0;  // no sound this time; the session goes on
      }
    }
  }
  JoinRetired();
}

void SoundPlayer::OnSamples(const std::uint8_t* littleEndianSamples, std::uint32_t frames) {
  if (!active() || frames == 0) return;
  // Counts samples, two bytes each: the packet must hold frames × channels × 2 bytes, e.g. 480
  // frames in stereo are 960 samples from 1920 bytes.
  const std::size_t count = static_cast<std::size_t>(frames) * channels_;
  incoming_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = littleEndianSamples + i * 2;
    // Low byte first: bytes 0xFF, 0xFF give 0xFFFF, which is -1 as a signed sample.
    incoming_[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
  }
  std::lock_guard<std::mutex> lock(ringMutex_);
  ring_.Write(incoming_.data(), incoming_.size());
}

void SoundPlayer::Stop() {
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    RetireLocked();
  }
  JoinRetired();
}

void SoundPlayer::StopSoon() {
  std::lock_guard<std::mutex> control(controlMutex_);
  RetireLocked();
}

void SoundPlayer::RetireLocked() {
  if (stop_) *stop_ = true;
  stop_.reset();
  if (thread_.joinable()) retired_.push_back(std::move(thread_));
  activeRun_ = 0;
  // The ring is emptied under ringMutex_, the lock the playback callback reads under, so no old
  // samples reach a newer thread.
  std::lock_guard<std::mutex> lock(ringMutex_);
  ring_.Reset();
}

void SoundPlayer::JoinRetired() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    threads.swap(retired_);
  }
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // never the playback thread itself in practice; never leave it joinable
    } else {
      thread.join();
    }
  }
}

std::size_t SoundPlayer::Buffered() {
  std::lock_guard<std::mutex> lock(ringMutex_);
  return ring_.filled();
}

std::size_t SoundPlayer::Capacity() {
  std::lock_guard<std::mutex> lock(ringMutex_);
  return ring_.size();
}

void SoundPlayer::PlaybackLoop(std::uint64_t run, StopFlag stop) {
  ComApartment com;
  std::unique_ptr<SoundOutput> output = outputs_ ? outputs_() : nullptr;
  // Read once: OnFormat stores both before the thread starts, and a later format starts another
  // thread.
  const std::uint32_t rate = rate_;
  const std::uint16_t channels = channels_;
  if (!output || !output->Open(rate, channels)) {
    if (output) output->Close();
    // Clears activeRun_ only while it still holds this run: run 3 failing after run 4 has started
    // leaves 4 in place.
    activeRun_.compare_exchange_strong(run, 0);
    return;
  }
  Log(kLogInfo, L"Audio: playing %u Hz, %u channel%s", rate, channels, channels == 1 ? L"" : L"s");
  while (!*stop) {
    std::uint32_t free = 0;
    if (!output->FreeFrames(free)) break;
    if (free > 0) {
      output->Write(free, [this, &stop](std::int16_t* samples, std::size_t count) {
        std::lock_guard<std::mutex> lock(ringMutex_);
        // The flag is checked under the same lock RetireLocked resets the ring with, so a retired
        // thread reads nothing once the ring is reset.
        if (*stop) {
          std::fill(samples, samples + count, std::int16_t{0});  // the ring is a newer thread's now
        } else {
          ring_.Read(samples, count);
        }
      });
    }
    // The 5 ms sleep sets how often free device space is refilled and bounds how long a stopped
    // thread keeps running.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  output->Close();
  activeRun_.compare_exchange_strong(run, 0);
  Log(kLogInfo, L"Audio: playback stopped");
}

}  // namespace tvx
