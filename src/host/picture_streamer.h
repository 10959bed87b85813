// The streaming thread and what it owns: the capture, the tile grid's owed tiles per viewer, one
// encode per turn for all of them in the encoder pool, the batches handed to the viewers' picture
// queues, the picture level, pacing and the statistics. While no viewer watches it waits for one,
// taking only one frame a second to notice capture problems.
//
// Its lock guards what it publishes for the other threads (the screen description, the shared
// monitors, the capture rectangle and the last capture problem) and is never held while anything
// else is called. Everything else is the streaming thread's own (Open and Close touch it while the
// thread does not run).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_cpu.h"
#include "host/batch_builder.h"
#include "host/extended_picture.h"
#include "host/picture_level.h"
#include "host/remote_input.h"
#include "host/server_event.h"
#include "host/share_settings.h"
#include "host/stream_statistics.h"
#include "host/viewer_roster.h"
#include "media/input_platform.h"
#include "media/jpeg_codec.h"
#include "media/monitor_info.h"
#include "media/screen_capture.h"
#include "media/tile_encoder_pool.h"
#include "net/picture_messages.h"

namespace tvx {

class PictureStreamer {
 public:
  struct Setup {
    ShareSettings& settings;
    ViewerRoster& roster;
    RemoteInput& input;  // told the captured rectangle
    InputPlatform& inputPlatform;  // the host's cursor
    std::function<std::vector<MonitorInfo>()> monitors;
    JpegEncoderFactory encoderFactory;
    std::uint32_t processorCount = 1;
    ThreadCpuAccount* cpu = nullptr;
    std::function<void(ServerEvent, const std::wstring&)> raise;
    // Called every turn, whatever the capture does: the departed viewers and finished admissions
    // are let go there.
    std::function<void()> upkeep;
  };

  explicit PictureStreamer(Setup setup);
  ~PictureStreamer();
  PictureStreamer(const PictureStreamer&) = delete;
  PictureStreamer& operator=(const PictureStreamer&) = delete;

  // Opens `capture` on the configured monitor and builds the encoders; on failure nothing is kept
  // and `error` says why.
  bool Open(std::unique_ptr<ScreenCapture> capture, const ShareOptions& options, std::wstring& error);
  void StartThread();
  // Asks the thread to end soon; Stop waits for it.
  void RequestStop() { stop_.store(true); }
  bool Running() const { return thread_.joinable(); }
  // Ends the thread (within about 100 ms), then closes the capture and the encoders.
  void Stop();

  // Published for any thread.
  ScreenDescription Description() const;
  MonitorList Monitors() const;
  bool IsShared(std::uint32_t index) const;
  // Replaces the shared monitors by those of `attached` in `mask`; returns them. Without an
  // enumeration the captured monitor is all there is to offer, whatever the mask.
  std::vector<MonitorInfo> ShareScreens(const std::vector<MonitorInfo>& attached, std::uint32_t mask);
  Rect CaptureRect() const;
  // The last capture problem as the user reads it; empty while capture works.
  std::wstring CaptureProblem() const;
  std::uint32_t Kbps() const { return kbps_.load(); }
  std::uint32_t FramesPerSecond() const { return framesPerSecond_.load(); }
  std::uint32_t TilesPerSecond() const { return tilesPerSecond_.load(); }
  std::uint32_t Level() const { return publishedLevel_.load(); }

 private:
  void StreamLoop();
  bool GoesOn() const { return !stop_.load(); }
  // Opens or reopens the capture and the encoders as needed; false when this turn cannot capture.
  bool EnsureCapture(const ShareOptions& options, std::uint32_t scale);
  // Waits while no viewer watches; true when this turn captures nothing.
  bool WaitForViewer();
  void CaptureTurn(const ShareOptions& options, std::uint32_t scale, std::int64_t period);
  bool OpenCapture(const ShareOptions& options, std::uint32_t scale, std::wstring& error);
  bool BuildPool(std::uint32_t scale, std::wstring& error);
  bool PoolFitsCapture(std::uint32_t scale) const;
  void OnCaptureOpened(const ShareOptions& options);
  void RebuildDescription(const ShareOptions& options);
  ScreenDescription DescribeCapture(const ShareOptions& options, std::uint32_t monitorCount) const;
  void ResetAllViewers();
  // One turn that hands out batches; `changed` holds the tiles the capture found changed, and
  // `captured` says whether a frame was just taken (only then do its moves count).
  void StreamChangedTurn(const ShareOptions& options, std::uint32_t scale, const TileSet& changed, bool captured);
  std::uint32_t EncodeTurn(const ShareOptions& options, std::uint32_t scale, const std::vector<FormTask>* forms,
                           const ConstPixelView& picture);
  // The picture at the viewers' scale, brought up to date for `changed` (at scale 1 the capture's own).
  ConstPixelView ScaledPicture(std::uint32_t scale, const TileSet& changed);
  // The regions the capture reported moved, as copies of the viewers' picture (none at half scale).
  std::vector<CopyRect> CaptureCopies(std::uint32_t scale) const;
  bool RefinementWaiting() const;
  void PublishTurn(const ViewerRoster::Sessions& sessions, std::uint32_t encoded, bool late);
  bool FullRefreshWaiting() const;
  void RefreshHostCursor(bool force);
  void SleepWhileRunning(std::int64_t untilMicros);
  void ReportProblem(const std::wstring& text);
  void ClearProblem();

  Setup s_;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex publishLock_;
  ScreenDescription description_;
  std::vector<MonitorInfo> sharedMonitors_;
  Rect pointerRect_;
  std::wstring problem_;

  // The streaming thread's own.
  std::unique_ptr<ScreenCapture> capture_;
  TileEncoderPool pool_;
  std::uint32_t poolScale_ = 0;
  BatchBuilder builder_;
  ExtendedPicture extended_;
  std::unique_ptr<TileEncoder> halfScale_;  // the half-scale picture, only while at scale 2
  bool halfScaleFresh_ = false;             // it still lacks the tiles that did not change
  PictureLevel level_;
  StreamStatistics statistics_;
  std::int64_t deadline_ = 0;
  std::int64_t lastCursorRefresh_ = 0;
  std::uint32_t turnCounter_ = 0;
  bool hasProblem_ = false;
  std::int64_t idleSince_ = 0;        // when the last viewer went; 0 while someone watches
  std::int64_t nextIdleCapture_ = 0;  // the next frame taken while nobody watches  // mirrors !problem_.empty() without the lock

  std::atomic<std::uint32_t> publishedLevel_{0};
  std::atomic<std::uint32_t> kbps_{0};
  std::atomic<std::uint32_t> framesPerSecond_{0};
  std::atomic<std::uint32_t> tilesPerSecond_{0};
};

}  // namespace tvx
