// The viewer's side of the extended picture messages: JPEG tables, copies and rectangles, drawn
// into the framebuffer's working copy and shown once a turn's rectangles are in, so a copy is
// never seen without the rectangles that complete it. Only the picture thread uses it.
#pragma once

#include <cstdint>
#include <string>

#include "media/picture_form_decoder.h"
#include "net/message_types.h"
#include "viewer/framebuffer.h"

namespace tvx {

class PictureFormReceiver {
 public:
  enum class Result : std::uint8_t {
    NotMine,  // not an extended picture message
    Applied,  // applied; nothing new to show yet
    Shown,    // a turn's picture is complete and shown
    Broken,   // the host broke the rules: `error` says how, and the session ends
  };

  // One picture-channel message; everything a host could break is checked before it is drawn.
  Result Handle(std::uint16_t type, ByteSpan payload, Framebuffer& framebuffer, std::wstring& error);

 private:
  PictureFormDecoder decoder_;
  DirtyRect copied_;  // copied but not shown yet
};

}  // namespace tvx
