/*
 * Applies the picture-form messages to the framebuffer's working copy. Copy messages only record
 * what they moved in copied_. The next rectangles message publishes that area together with what
 * it drew, so moved and redrawn pixels appear in a single publish.
 */
#include "viewer/picture_form_receiver.h"

#include "net/picture_form_messages.h"

namespace tvx {

namespace {

// Example: x 10, width 5 gives x1 15, the half-open end.
DirtyRect Dirty(const PixelRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }

}  // namespace

PictureFormReceiver::Result PictureFormReceiver::Handle(std::uint16_t type, ByteSpan payload,
                                                        Framebuffer& framebuffer, std::wstring& error) {
  switch (type) {
    case kJpegTables: {
      JpegTables tables;
      if (!Decode(payload, tables)) {
        error = L"The host sent JPEG tables Tavrix cannot read.";
        return Result::Broken;
      }
      return decoder_.LoadTables(tables, error) ? Result::Applied : Result::Broken;
    }
    case kPictureCopies: {
      PictureCopies copies;
      if (!Decode(payload, copies)) {
        error = L"The host sent picture copies Tavrix cannot read.";
        return Result::Broken;
      }
      const PixelView picture = framebuffer.Working();
      // Before the first Resize there is nothing to copy within, and that is not an error.
      if (!picture.pixels) return Result::Applied;  // no picture described yet: nothing to move
      if (!decoder_.ApplyCopies(copies, picture, error)) return Result::Broken;
      // Not yet shown: the area stays in copied_ until a rectangles message publishes it.
      for (const PictureCopy& c : copies.copies) copied_.Add(Dirty({c.x, c.y, c.width, c.height}));
      return Result::Applied;
    }
    case kPictureRects: {
      PictureRects rects;
      if (!Decode(payload, rects)) {
        error = L"The host sent picture rectangles Tavrix cannot read.";
        return Result::Broken;
      }
      const PixelView picture = framebuffer.Working();
      if (!picture.pixels) return Result::Applied;
      PixelRect drawn;
      const bool ok = decoder_.ApplyRects(rects, picture, error, &drawn);
      // What was drawn is shown even when a later entry broke: it is the host's picture.
      DirtyRect show = copied_;
      if (!drawn.Empty()) show.Add(Dirty(drawn));
      // Reset even on failure, since the area is published just below.
      copied_ = {};
      if (!show.Empty()) framebuffer.Publish(show);
      return ok ? Result::Shown : Result::Broken;
    }
    default:
      // Other message types leave the state untouched.
      return Result::NotMine;
  }
}

}  // namespace tvx
