// Gives a source that cannot say what changed (GDI copies the whole screen every time) the
// behaviour of desktop duplication: a frame is a new image only when some tile's content hash
// changed, and it lists those tiles as its dirty rectangles. A still screen then costs nothing:
// no copy into the framebuffer, no rolling refresh, no tiles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/capture_source.h"

namespace tvx {

class TileChangeSource final : public CaptureSource {
 public:
  explicit TileChangeSource(std::unique_ptr<CaptureSource> inner);

  const wchar_t* Name() const override { return inner_->Name(); }
  std::vector<MonitorInfo> Monitors() override { return inner_->Monitors(); }
  bool OpenDevice(const MonitorInfo& monitor, std::wstring& error) override { return inner_->OpenDevice(monitor, error); }
  // Forgets every hash: the first frame after it is wholly new.
  std::uint32_t Duplicate(CaptureMode& mode) override;
  std::uint32_t CreateStaging(std::uint32_t width, std::uint32_t height) override;
  void ReleaseDuplication() override { inner_->ReleaseDuplication(); }
  // The inner frame is copied to staging and hashed here; a frame where no tile changed comes back
  // as a pointer-only frame (newImage false).
  std::uint32_t AcquireFrame(std::uint32_t timeoutMs, FrameInfo& info) override;
  bool MoveRects(std::vector<MoveRect>& out) override;
  bool DirtyRects(std::vector<Rect>& out) override;
  bool CopyFrameToStaging() override { return staged_; }
  void ReleaseFrame() override { inner_->ReleaseFrame(); }
  bool DisplayConfigurationStale() override { return inner_->DisplayConfigurationStale(); }
  std::uint32_t MapStaging(const std::uint8_t*& data, std::uint32_t& pitch) override {
    return inner_->MapStaging(data, pitch);
  }
  void UnmapStaging() override { inner_->UnmapStaging(); }
  void Close() override;

 private:
  std::unique_ptr<CaptureSource> inner_;
  std::vector<std::uint64_t> hashes_;  // 0: not hashed yet
  std::vector<Rect> dirty_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool staged_ = false;
};

}  // namespace tvx
