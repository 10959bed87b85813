/*
 * Wraps libjpeg so that JPEG rectangles carry no tables of their own. The encoder writes a
 * tables-only stream for a quality and subsampling, then writes each image with its tables
 * suppressed. The decoder keeps one decompress object per table slot, loads a tables-only stream
 * into it, and decodes later abbreviated images with the tables that object holds. Each libjpeg
 * call that can fail runs inside a small function that sets a jump point, so a fatal error
 * longjmps back there and becomes a false or Failed result, with libjpeg's message kept in
 * JumpErrors. Output grows in a vector through a custom destination; input is read from memory.
 */
#include "media/shared_table_jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>

#include <jpeglib.h>

#include "foundation/format.h"
#include "media/jpeg_codec.h"

namespace tvx {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to the
// call that started the work. Only plain C data lives between setjmp and longjmp.
struct JumpErrors {
  // manager must stay the first member: cinfo->err points at it, and ErrorExit casts that pointer
  // back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, because nothing in the failing call runs after
// longjmp.
void ErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JumpErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings and trace messages are dropped.
void SilentMessage(j_common_ptr, int) {}

void InitErrors(JumpErrors& errors) {
  jpeg_std_error(&errors.manager);
  errors.manager.error_exit = ErrorExit;
  errors.manager.emit_message = SilentMessage;
  errors.message[0] = '\0';
}

// Each byte of libjpeg's message becomes one wide character through unsigned char, so bytes above
// 127 map to U+0080 to U+00FF.
std::wstring LibjpegText(const char* what, const JumpErrors& errors) {
  std::wstring text = FormatText(L"%s: ", std::wstring(what, what + std::char_traits<char>::length(what)));
  for (const char* p = errors.message; *p; ++p) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return text;
}

// A destination that grows a vector.
struct VectorDestination {
  // As in JumpErrors, manager comes first so that cinfo->dest can be cast back to the whole
  // struct.
  jpeg_destination_mgr manager;
  std::vector<std::uint8_t>* out;
};

// Each stream starts with a 4096-byte buffer, and the vector is trimmed to the bytes actually
// written when the stream ends.
void InitDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(4096);
  d->manager.next_output_byte = d->out->data();
  d->manager.free_in_buffer = d->out->size();
}

// The vector doubles each time libjpeg fills it: 4096, 8192, 16384 and so on. next_output_byte is
// recomputed because resize may move the data.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const std::size_t used = d->out->size();
  d->out->resize(used * 2);  // a bad_alloc here ends the process, as everywhere else
  d->manager.next_output_byte = d->out->data() + used;
  d->manager.free_in_buffer = d->out->size() - used;
  return TRUE;
}

// This trims the unused tail: with 8192 bytes allocated and 1200 free, out ends at 6992 bytes.
void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->manager.free_in_buffer);
}

}  // namespace

// Because cinfo.err and cinfo.dest point into this same object, the three members live together at
// one heap address for the encoder's life.
struct SharedTableJpegEncoder::State {
  jpeg_compress_struct cinfo;
  JumpErrors errors;
  VectorDestination destination;
};

namespace {

// The colour space must be set before jpeg_set_defaults, and quality and sampling only after it,
// because it resets them. Luma at 2 x 2 against the default 1 x 1 chroma gives 4:2:0; 1 x 1 keeps
// full-resolution colour. Below kFastDctBelowQuality the faster, less exact DCT is used.
void Configure(jpeg_compress_struct& cinfo, std::uint32_t width, std::uint32_t height, std::uint32_t quality,
               bool subsample420) {
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  quality = ClampJpegQuality(quality);
  jpeg_set_quality(&cinfo, static_cast<int>(quality), TRUE);
  cinfo.comp_info[0].h_samp_factor = subsample420 ? 2 : 1;
  cinfo.comp_info[0].v_samp_factor = subsample420 ? 2 : 1;
  cinfo.dct_method = quality < kFastDctBelowQuality ? JDCT_IFAST : JDCT_ISLOW;
}

// Plain data only: see JumpErrors.
bool WriteTables(SharedTableJpegEncoder::State* s, std::uint32_t quality, bool subsample420) {
  // After a libjpeg error, setjmp returns nonzero here, and the object is aborted so later calls
  // can reuse it.
  if (setjmp(s->errors.jump)) {
    jpeg_abort_compress(&s->cinfo);
    return false;
  }
  // The 16 x 16 size serves only to configure the object; jpeg_write_tables emits the quantization
  // and Huffman tables without any image.
  Configure(s->cinfo, 16, 16, quality, subsample420);
  jpeg_suppress_tables(&s->cinfo, FALSE);  // every table again, even those an earlier call wrote
  jpeg_write_tables(&s->cinfo);
  return true;
}

bool WriteImage(SharedTableJpegEncoder::State* s, const std::uint8_t* first, std::uint32_t stride, std::uint32_t width,
                std::uint32_t height, std::uint32_t quality, bool subsample420) {
  if (setjmp(s->errors.jump)) {
    jpeg_abort_compress(&s->cinfo);
    return false;
  }
  Configure(s->cinfo, width, height, quality, subsample420);
  // Suppressed tables make each image an abbreviated stream, and passing FALSE to
  // jpeg_start_compress keeps them suppressed. A decoder needs the matching Tables output first.
  jpeg_suppress_tables(&s->cinfo, TRUE);
  jpeg_start_compress(&s->cinfo, FALSE);
  while (s->cinfo.next_scanline < s->cinfo.image_height) {
    // Rows are read straight from the picture at its stride, so the rectangle is never copied; the
    // const_cast only satisfies JSAMPROW's type.
    JSAMPROW row = const_cast<JSAMPROW>(first + static_cast<std::size_t>(s->cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  return true;
}

bool CreateCompress(SharedTableJpegEncoder::State* s) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_compress(&s->cinfo);
  return true;
}

}  // namespace

// The error manager is installed before jpeg_create_compress, which may report through it. On
// failure, state_ is reset so the destructor never destroys an object that was not created.
std::unique_ptr<SharedTableJpegEncoder> SharedTableJpegEncoder::Create(std::wstring& error) {
  std::unique_ptr<SharedTableJpegEncoder> encoder(new SharedTableJpegEncoder());
  encoder->state_ = std::make_unique<State>();
  State* s = encoder->state_.get();
  InitErrors(s->errors);
  s->cinfo.err = &s->errors.manager;
  if (!CreateCompress(s)) {
    error = LibjpegText("jpeg_create_compress failed", s->errors);
    encoder->state_.reset();
    return nullptr;
  }
  s->destination.manager.init_destination = InitDestination;
  s->destination.manager.empty_output_buffer = EmptyOutputBuffer;
  s->destination.manager.term_destination = TermDestination;
  s->cinfo.dest = &s->destination.manager;
  return encoder;
}

SharedTableJpegEncoder::~SharedTableJpegEncoder() {
  if (state_) jpeg_destroy_compress(&state_->cinfo);
}

// The destination points at `out` for this call only. On failure out is emptied, so partial bytes
// never reach the caller.
bool SharedTableJpegEncoder::Tables(std::uint32_t quality, bool subsample420, std::vector<std::uint8_t>& out) {
  out.clear();
  state_->destination.out = &out;
  const bool ok = WriteTables(state_.get(), quality, subsample420);
  if (!ok) out.clear();
  return ok;
}

// Holds is checked before libjpeg reads any row through picture.At.
bool SharedTableJpegEncoder::Encode(const ConstPixelView& picture, const PixelRect& rect, std::uint32_t quality,
                                    bool subsample420, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!picture.Holds(rect)) return false;
  state_->destination.out = &out;
  const bool ok = WriteImage(state_.get(), picture.At(rect.x, rect.y), picture.stride, rect.width, rect.height,
                             quality, subsample420);
  if (!ok) out.clear();
  return ok;
}

// libjpeg keeps loaded tables inside a decompress object across images, so each slot has its own
// object. created guards the destroy call, and hasTables is set only after a tables-only stream
// was read.
struct SharedTableJpegDecoder::Slot {
  jpeg_decompress_struct cinfo;
  JumpErrors errors;
  bool created = false;
  bool hasTables = false;
};

namespace {

enum class ReadResult { Ok, Failed, WrongKind };

bool CreateDecompress(SharedTableJpegDecoder::Slot* s) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  return true;
}

// With require_image FALSE, jpeg_read_header accepts a tables-only stream and reports it as
// JPEG_HEADER_TABLES_ONLY; a stream holding an image becomes WrongKind.
ReadResult ReadTables(SharedTableJpegDecoder::Slot* s, const std::uint8_t* data, std::size_t size) {
  if (setjmp(s->errors.jump)) {
    jpeg_abort_decompress(&s->cinfo);
    return ReadResult::Failed;
  }
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  const int kind = jpeg_read_header(&s->cinfo, FALSE);
  jpeg_abort_decompress(&s->cinfo);  // keeps the tables
  return kind == JPEG_HEADER_TABLES_ONLY ? ReadResult::Ok : ReadResult::WrongKind;
}

// The size and component count are checked against the rectangle both before and after
// decompression starts, so the rows written through `first` never exceed width x height x 4 bytes
// at the given stride.
ReadResult ReadImage(SharedTableJpegDecoder::Slot* s, const std::uint8_t* data, std::size_t size, std::uint8_t* first,
                     std::uint32_t stride, std::uint32_t width, std::uint32_t height) {
  if (setjmp(s->errors.jump)) {
    jpeg_abort_decompress(&s->cinfo);
    return ReadResult::Failed;
  }
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK || s->cinfo.image_width != width ||
      s->cinfo.image_height != height || s->cinfo.num_components != 3) {
    jpeg_abort_decompress(&s->cinfo);
    return ReadResult::WrongKind;  // decided before any pixel memory is taken
  }
  // libjpeg-turbo's BGRA output writes four bytes per pixel, the picture's own layout. The 1/1
  // scale stops libjpeg from resizing.
  s->cinfo.out_color_space = JCS_EXT_BGRA;
  s->cinfo.scale_num = 1;
  s->cinfo.scale_denom = 1;
  jpeg_start_decompress(&s->cinfo);
  if (s->cinfo.output_width != width || s->cinfo.output_height != height || s->cinfo.output_components != 4) {
    jpeg_abort_decompress(&s->cinfo);
    return ReadResult::WrongKind;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = first + static_cast<std::size_t>(s->cinfo.output_scanline) * stride;
    // A short read ends the loop; rows that were not decoded keep their old pixels, and the result
    // is still Ok.
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) break;
  }
  jpeg_abort_decompress(&s->cinfo);  // not finish: trailing garbage is no concern, the tables stay
  return ReadResult::Ok;
}

}  // namespace

SharedTableJpegDecoder::SharedTableJpegDecoder() = default;

// Only slots whose decompress object was created are destroyed.
SharedTableJpegDecoder::~SharedTableJpegDecoder() {
  for (auto& slot : slots_) {
    if (slot && slot->created) jpeg_destroy_decompress(&slot->cinfo);
  }
}

// Every load builds a new Slot, even for an occupied slot. If the tables cannot be read, the slot
// stays with hasTables false, so Decode refuses it until a later load succeeds.
bool SharedTableJpegDecoder::LoadTables(std::uint32_t slot, std::span<const std::uint8_t> tables,
                                        std::wstring& error) {
  if (slot >= kSlots) {
    error = FormatText(L"JPEG table slot %u does not exist.", slot);
    return false;
  }
  // A fresh object per table set, so nothing of an older set lingers.
  if (slots_[slot] && slots_[slot]->created) jpeg_destroy_decompress(&slots_[slot]->cinfo);
  slots_[slot] = std::make_unique<Slot>();
  Slot* s = slots_[slot].get();
  InitErrors(s->errors);
  s->cinfo.err = &s->errors.manager;
  if (!CreateDecompress(s)) {
    error = LibjpegText("jpeg_create_decompress failed", s->errors);
    slots_[slot].reset();
    return false;
  }
  switch (ReadTables(s, tables.data(), tables.size())) {
    case ReadResult::Ok:
      s->hasTables = true;
      return true;
    case ReadResult::WrongKind:
      error = FormatText(L"JPEG tables for slot %u are not a tables-only stream.", slot);
      return false;
    case ReadResult::Failed:
      error = LibjpegText("Unreadable JPEG tables", s->errors);
      return false;
  }
  // Reached only if ReadResult gains a value that the switch does not name.
  return false;
}

bool SharedTableJpegDecoder::HasTables(std::uint32_t slot) const {
  return slot < kSlots && slots_[slot] && slots_[slot]->hasTables;
}

// The tables and the bounds are checked before libjpeg is involved, so a slot without tables or a
// rectangle outside the picture never reaches ReadImage.
bool SharedTableJpegDecoder::Decode(std::uint32_t slot, std::span<const std::uint8_t> jpeg, const PixelView& target,
                                    const PixelRect& rect, std::wstring& error) {
  if (!HasTables(slot)) {
    error = FormatText(L"A JPEG rectangle uses table slot %u, which has no tables.", slot);
    return false;
  }
  if (!target.Holds(rect)) {
    error = L"A JPEG rectangle lies outside the picture.";
    return false;
  }
  Slot* s = slots_[slot].get();
  switch (ReadImage(s, jpeg.data(), jpeg.size(), target.At(rect.x, rect.y), target.stride, rect.width, rect.height)) {
    case ReadResult::Ok:
      return true;
    case ReadResult::WrongKind:
      error = FormatText(L"A JPEG rectangle is not a %ux%u colour picture.", rect.width, rect.height);
      return false;
    case ReadResult::Failed:
      error = LibjpegText("Unreadable JPEG rectangle", s->errors);
      return false;
  }
  return false;
}

}  // namespace tvx
