/*
 * Connects the decode pool to the picture channel: Start sizes the pool from the processor count,
 * and ApplyTileFrame parses a frame and hands its tiles to the pool in one synchronous call.
 */
#include "viewer/picture_decoder.h"

#include <vector>

namespace tvx {

bool PictureDecoder::Start(unsigned processors, const JpegDecoderFactory& decoders, ThreadCpuAccount* cpu,
                           std::wstring& error) {
  pool_.SetCpuAccount(cpu);
  return pool_.Start(DecodePool::DecoderCount(processors), decoders, error);
}

void PictureDecoder::ApplyTileFrame(const Bytes& payload, const ScreenDescription& screen, Framebuffer& framebuffer) {
  // With a zero tile size every tile would land at the origin and every decoded size would be
  // rejected, so the frame is ignored.
  if (screen.tileWidth == 0 || screen.tileHeight == 0) return;
  TileFrame frame;
  if (!DecodeTileFrame(payload, screen.columns, screen.rows, frame)) return;
  std::vector<TileRef> tiles;
  tiles.reserve(frame.tiles.size());
  for (const TileEntry& entry : frame.tiles) {
    // The TileRefs point into frame's JPEG buffers, which outlive them because Apply waits for all
    // decoders before returning.
    tiles.push_back(TileRef{entry.column, entry.row, entry.jpeg.data(), entry.jpeg.size()});
  }
  if (!tiles.empty()) pool_.Apply(framebuffer, tiles, screen.tileWidth, screen.tileHeight);
}

}  // namespace tvx
