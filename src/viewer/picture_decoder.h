// Turns the picture channel's tile frames into framebuffer pixels with a pool of JPEG decoders.
// The one picture form today is JPEG tiles on the described grid; other forms are told apart here.
#pragma once

#include <string>

#include "foundation/thread_cpu.h"
#include "net/message_types.h"
#include "net/picture_messages.h"
#include "viewer/decode_pool.h"
#include "viewer/framebuffer.h"

namespace tvx {

class PictureDecoder {
 public:
  // False when no decoder could be made; `error` then says why.
  bool Start(unsigned processors, const JpegDecoderFactory& decoders, ThreadCpuAccount* cpu, std::wstring& error);
  void Stop() { pool_.Stop(); }
  // Applies one tile frame for `screen`; a frame that does not decode leaves the picture as it is.
  void ApplyTileFrame(const Bytes& payload, const ScreenDescription& screen, Framebuffer& framebuffer);

 private:
  DecodePool pool_;
};

}  // namespace tvx
