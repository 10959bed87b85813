// The viewer's side of the extended picture: applies copies, keeps received JPEG tables and
// draws rectangles of every form into a B, G, R, A picture. Every rule a hostile host could break
// is checked before a pixel is written: a broken message is a clean error (the session ends),
// and nothing is written outside the rectangle an entry names or allocated beyond its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/pixel_view.h"
#include "media/shared_table_jpeg.h"
#include "net/picture_form_messages.h"

namespace tvx {

// The largest rectangle edge a decoder accepts: eight base tiles, so no entry makes it take more
// than 2048 x 2048 pixels of scratch memory whatever its data claims.
inline constexpr std::uint32_t kMaxPictureRectEdge = 2048;

class PictureFormDecoder {
 public:
  // Checks all copies first (inside the picture, destinations apart), then applies them in order.
  bool ApplyCopies(const PictureCopies& message, const PixelView& picture, std::wstring& error);
  bool LoadTables(const JpegTables& message, std::wstring& error);
  // Checks every rectangle's place first, then draws them in order; stops at the first entry whose
  // data is broken (earlier entries stay drawn). `drawn` grows by each rectangle drawn.
  bool ApplyRects(const PictureRects& message, const PixelView& picture, std::wstring& error,
                  PixelRect* drawn = nullptr);
  // One entry; its place must already be inside the picture.
  bool DrawRect(const PictureRect& rect, const PixelView& picture, std::wstring& error);

 private:
  SharedTableJpegDecoder jpeg_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace tvx
