// The Png decoder, on libpng's classic API.
//
// libpng reports errors by longjmp. Every libpng call therefore sits in a
// small function whose own locals are trivial, so the jump skips no C++
// destructor; the decoder's buffers live in the caller.
#include "main/intake/decode/formats.hpp"
#include "main/intake/decode/png_filters.hpp"
#include "main/intake/decode/png_image_data.hpp"

#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

namespace hueloom {
namespace {

/// The chunk of coding-independent code points.
constexpr png_byte cicp_chunk[5] = {'c', 'I', 'C', 'P', '\0'};

// Ancillary chunks (text, profiles) are small in practice; libpng refuses
// any chunk whose decompressed size exceeds this.
constexpr png_alloc_size_t max_chunk_bytes = 8u << 20;

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  int passes = 1;                    // 7 for Adam7-interlaced data
  bool swap_samples = false;         // 16-bit samples, stored big-endian, on a little-endian host
  std::size_t allocation_limit = 0;  // largest single allocation libpng may make
  char message[256] = {};            // libpng's error text, copied before the jump

  ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

void on_error(png_structp png, png_const_charp text) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::strncpy(reader->message, text != nullptr ? text : "", sizeof reader->message - 1);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng sizes an ancillary chunk's buffer from its declared length and
// clears it, so a 60-byte file declaring a 1 GiB tEXt chunk would cost
// 1 GiB. No honest allocation exceeds the input size, the decompressed-chunk
// limit and a few rows, so larger requests fail as out of memory.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
  const auto* reader = static_cast<const PngReader*>(png_get_mem_ptr(png));
  return size <= reader->allocation_limit ? std::malloc(size) : nullptr;
}

void release(png_structp, png_voidp block) {
  std::free(block);
}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (count > reader->size - reader->offset) png_error(png, "Unexpected end of file");
  std::memcpy(out, reader->data + reader->offset, count);
  reader->offset += count;
}

// Reads the chunks up to the image data and sets the transforms that bring
// every colour type to 8- or 16-bit gray, gray+alpha, RGB or RGBA (see
// layout_of). No gamma or colour-profile conversion is asked for. Returns
// false on a libpng error. `with_profile` keeps the cICP chunk, which this
// libpng does not know, for color_profile().
bool read_header(PngReader& r, bool with_profile) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, read_bytes);
  png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(r.png, max_chunk_bytes);
  if (with_profile) png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_ALWAYS, cicp_chunk, 1);
  png_read_info(r.png, r.info);

  const int color_type = png_get_color_type(r.png, r.info);
  const int bit_depth = png_get_bit_depth(r.png, r.info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(r.png);
  // 16-bit samples are brought to host order by read_pixels, four at a
  // time, rather than by libpng's byte-by-byte swap.
  r.swap_samples = bit_depth == 16 && std::endian::native == std::endian::little;
  // Adam7 passes are read as stored: read_pixels puts their pixels in place.
  r.passes = png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_ADAM7 ? 7 : 1;
  return true;
}

// What the chunks before the image data say of its colors: cICP before
// iCCP before sRGB.
ColorProfile color_profile(const PngReader& r) {
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(r.png, r.info, &chunks);
  for (int i = 0; i < count; ++i) {
    if (std::memcmp(chunks[i].name, cicp_chunk, 4) == 0 && chunks[i].size == 4) {
      return ColorProfile::of_cicp(Cicp{chunks[i].data[0], chunks[i].data[1], chunks[i].data[2]});
    }
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 size = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &icc, &size) != 0) return ColorProfile::of_icc(icc, size);
  if (png_get_valid(r.png, r.info, PNG_INFO_sRGB) != 0) return ColorProfile::of_srgb();
  return {};
}

// Decodes every row into `sink`, then the chunks after them, where a broken
// zlib checksum shows. Non-interlaced rows go on as they come. Of Adam7
// data, the first six passes touch only the even rows, which `held` keeps
// (row y at y / 2): libpng hands over each pass's rows as stored, into
// `pass_row`, and their pixels are put in place here. The last pass brings
// the odd rows whole, so there each odd row goes on as it is decoded, after
// the even row above it, and the resampler works beside the decoding of
// that pass. 16-bit samples come to host order as each row goes on.
// Returns false on a libpng error.
bool read_pixels(PngReader& r, RowSink& sink, RowWriter& writer, DecodedImage* held, std::uint8_t* pass_row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_update_info(r.png, r.info);
  const std::size_t stride = sink.row_bytes();
  if (png_get_rowbytes(r.png, r.info) != stride) png_error(r.png, "unexpected row size");
  const std::uint32_t width = sink.width(), height = sink.height();
  for (int pass = 0; pass + 1 < r.passes; ++pass) {
    // libpng skips the passes that hold no pixel of a small image.
    const std::uint32_t columns = PNG_PASS_COLS(width, pass), rows = PNG_PASS_ROWS(height, pass);
    if (columns == 0) continue;
    for (std::uint32_t i = 0; i < rows; ++i) {
      png_read_row(r.png, pass_row, nullptr);
      const std::uint32_t y = PNG_ROW_FROM_PASS_ROW(i, pass);
      scatter_pass_row(pass_row, columns, pass, stride / width, held->data.data() + y / 2 * stride);
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    if (held != nullptr && y % 2 == 0) {
      std::memcpy(writer.row(), held->data.data() + y / 2 * stride, stride);
    } else {
      png_read_row(r.png, writer.row(), nullptr);
    }
    if (r.swap_samples) copy_swapping_samples(writer.row(), writer.row(), stride);
    writer.next();
  }
  png_read_end(r.png, nullptr);
  return true;
}

// The layout read_header's transforms produce, known before libpng sizes
// its row buffers, so that the size check comes first.
PixelLayout layout_of(const PngReader& r) {
  const bool wide = png_get_bit_depth(r.png, r.info) == 16;
  const bool alpha = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  switch (png_get_color_type(r.png, r.info)) {
    case PNG_COLOR_TYPE_GRAY:
      if (alpha) return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
      return wide ? PixelLayout::Gray16 : PixelLayout::Gray8;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
    case PNG_COLOR_TYPE_PALETTE: return alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
    case PNG_COLOR_TYPE_RGB:
      if (alpha) return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
      return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

// The image data's shape when its stored pixels are the pixels the sink
// takes (8- or 16-bit samples with no palette or tRNS): then
// png_image_data.cpp reads them, from where libpng stopped.
std::optional<PngImageData> plain_image_data(const PngReader& r) {
  const int depth = png_get_bit_depth(r.png, r.info);
  const int color_type = png_get_color_type(r.png, r.info);
  if ((depth != 8 && depth != 16) || (color_type & PNG_COLOR_MASK_PALETTE) != 0 ||
      png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0 || r.offset < 8) {
    return std::nullopt;
  }
  PngImageData data;
  data.at = r.offset;
  data.width = png_get_image_width(r.png, r.info);
  data.height = png_get_image_height(r.png, r.info);
  data.interlaced = r.passes > 1;
  data.pixel_bytes = static_cast<std::size_t>(png_get_channels(r.png, r.info) * depth / 8);
  data.row_bytes = std::size_t{data.width} * data.pixel_bytes;
  data.swap_samples = r.swap_samples;
  return data;
}

IntakeError error_of(const PngReader& r) {
  return format_error(ImageFormat::Png, r.message);
}

}  // namespace

// Decodes Png data held in memory into `sink`, started once the chunks
// before the image data have been read: rows as they are decoded, those
// that interlaced data completes before its last pass once it has.
SinkResult decode_png(std::span<const std::uint8_t> bytes, RowSink& sink) {
  PngReader r;
  r.data = bytes.data();
  r.size = bytes.size();
  r.allocation_limit = bytes.size() + max_chunk_bytes + (64u << 10);
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning, &r, allocate, release);
  if (r.png == nullptr) return Unexpected{insufficient_memory_error()};
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return Unexpected{insufficient_memory_error()};
  if (!read_header(r, sink.wants_profile())) return Unexpected{error_of(r)};
  if (sink.wants_profile()) sink.set_profile(color_profile(r));

  HUELOOM_TRY_VOID(sink.start(png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info), layout_of(r)));
  if (const std::optional<PngImageData> data = plain_image_data(r)) return read_png_image_data(bytes, *data, sink);
  r.allocation_limit += 2 * sink.row_bytes();  // libpng's current and previous row
  std::optional<DecodedImage> held;
  std::vector<std::uint8_t> pass_row;
  if (r.passes > 1) {
    // libpng keeps only a row or two of its own: the held even rows are
    // the cost.
    HUELOOM_TRY(image, sink.hold_rows((sink.height() + 1) / 2));
    held.emplace(std::move(image));
    HUELOOM_TRY_VOID(allocating([&] { pass_row.resize(sink.row_bytes()); }));
  }
  RowWriter writer(sink);
  if (!read_pixels(r, sink, writer, held ? &*held : nullptr, pass_row.data())) return Unexpected{error_of(r)};
  writer.flush();
  return std::monostate{};
}

}  // namespace hueloom
