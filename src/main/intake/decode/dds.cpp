// The Dds decoder: the DirectDraw Surface container, top mip level (first
// face, first slice) only. BC1-BC3 blocks are decoded by libsquish; BC4 and
// BC5, which the Debian libsquish does not decompress, and the uncompressed
// layouts given by channel masks are decoded here.
#include "main/intake/decode/formats.hpp"

#include <array>
#include <cstring>
#include <utility>

#include <squish.h>

#include "main/intake/decode/byte_order.hpp"
#include "main/intake/decode/channel_mask.hpp"

namespace hueloom {

namespace {

// Every input route ends in one PixelFormat, filled from a DXGI number, a four-character code or
// the channel masks, and the later steps work from that alone. layout_of derives the output layout
// from it, level_bytes the input length it needs, and decode_dds picks the block or mask decoder
// by its block kind. The pixel loops here do no bounds checks on their input, so they must run
// only after decode_dds has compared the remaining bytes with level_bytes. They also rely on the
// held image having the layout that layout_of gave the sink.
constexpr std::size_t dds_header_bytes = 128;  // "DDS " and the 124-byte header
constexpr std::size_t dx10_header_bytes = 20;

// Pixel-format flags.
constexpr std::uint32_t pf_alpha_pixels = 0x1;
constexpr std::uint32_t pf_alpha = 0x2;
constexpr std::uint32_t pf_four_cc = 0x4;
constexpr std::uint32_t pf_palette8 = 0x20;
constexpr std::uint32_t pf_rgb = 0x40;
constexpr std::uint32_t pf_yuv = 0x200;
constexpr std::uint32_t pf_luminance = 0x20000;

enum class Block { none, bc1, bc2, bc3, bc4, bc5 };

// How the top level is stored: compressed blocks, or packed pixels whose
// channels the masks give (red, green, blue, alpha; luminance in red).
struct PixelFormat {
  // While this is none, bits and masks describe the pixels; for the block kinds those fields stay
  // zero and are not read.
  Block block = Block::none;
  int bits = 0;
  std::array<std::uint32_t, 4> masks{};
  bool luminance = false;
};

IntakeError dds_error(std::string_view detail) {
  return format_error(ImageFormat::Dds, detail);
}

// The first character goes into the lowest byte, so the result compares directly with read_le32 of
// the file: "DX10" gives 0x30315844. The array length of 5 counts the terminating null.
constexpr std::uint32_t four_cc(const char (&code)[5]) {
  return static_cast<std::uint32_t>(code[0]) | (static_cast<std::uint32_t>(code[1]) << 8) |
         (static_cast<std::uint32_t>(code[2]) << 16) | (static_cast<std::uint32_t>(code[3]) << 24);
}

// Numbers grouped under one return are decoded alike, and nothing that tells them apart is passed
// on.
Expected<PixelFormat, IntakeError> from_dxgi(std::uint32_t format) {
  switch (format) {
    case 70:
    case 71:
    case 72: return PixelFormat{Block::bc1};
    case 73:
    case 74:
    case 75: return PixelFormat{Block::bc2};
    case 76:
    case 77:
    case 78: return PixelFormat{Block::bc3};
    case 79:
    case 80: return PixelFormat{Block::bc4};
    case 82:
    case 83: return PixelFormat{Block::bc5};
    case 27:
    case 28:
    case 29: return PixelFormat{Block::none, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
    case 87:
    case 90:
    case 91: return PixelFormat{Block::none, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    // The zero alpha mask makes layout_of choose Rgb8, so the fourth byte of each pixel is
    // skipped, not read as alpha.
    case 88:
    case 92:
    case 93: return PixelFormat{Block::none, 32, {0xFF0000, 0xFF00, 0xFF, 0}};
    case 60:
    case 61: return PixelFormat{Block::none, 8, {0xFF, 0, 0, 0}, true};
    default: return Unexpected{unsupported_feature(ImageFormat::Dds, "this DXGI format")};
  }
}

Expected<PixelFormat, IntakeError> from_four_cc(std::uint32_t code) {
  if (code == four_cc("DXT1")) return PixelFormat{Block::bc1};
  if (code == four_cc("DXT2") || code == four_cc("DXT3")) return PixelFormat{Block::bc2};
  if (code == four_cc("DXT4") || code == four_cc("DXT5")) return PixelFormat{Block::bc3};
  if (code == four_cc("ATI1") || code == four_cc("BC4U")) return PixelFormat{Block::bc4};
  if (code == four_cc("ATI2") || code == four_cc("BC5U")) return PixelFormat{Block::bc5};
  return Unexpected{unsupported_feature(ImageFormat::Dds, "this compression code")};
}

Expected<PixelFormat, IntakeError> from_masks(std::uint32_t flags, const std::uint8_t* pf) {
  if (flags & pf_palette8) return Unexpected{unsupported_feature(ImageFormat::Dds, "palette images")};
  if (flags & pf_yuv) return Unexpected{unsupported_feature(ImageFormat::Dds, "YUV images")};
  if (!(flags & (pf_rgb | pf_luminance))) {
    if (flags & pf_alpha) return Unexpected{unsupported_feature(ImageFormat::Dds, "alpha-only images")};
    return Unexpected{dds_error("pixel format flags are invalid")};
  }
  PixelFormat format;
  format.bits = static_cast<int>(read_le32(pf + 12));
  // When both the RGB and the luminance flag are set, RGB wins.
  format.luminance = !(flags & pf_rgb);
  for (int i = 0; i < 4; ++i) format.masks[i] = read_le32(pf + 16 + 4 * i);
  // Without the flag the stored alpha mask is ignored. Clearing it matters because a nonzero alpha
  // mask is what makes layout_of add an alpha channel.
  if (!(flags & pf_alpha_pixels)) format.masks[3] = 0;
  // Whole bytes up to four are required: level_bytes divides by 8, and decode_masked gathers a
  // pixel in 32 bits.
  if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32) {
    return Unexpected{unsupported_feature(ImageFormat::Dds, "this bit count")};
  }
  if (format.luminance) {
    // Luminance uses the red mask only; 8-bit luminance takes the whole
    // byte, as some writers leave wider masks there.
    format.masks[1] = format.masks[2] = 0;
    if (format.bits == 8) format.masks[0] = 0xFF;
  }
  // Luminance has lost its green and blue masks by now, so it needs a red one. An RGB format
  // passes with a single nonzero color mask.
  if (format.masks[0] == 0 && format.masks[1] == 0 && format.masks[2] == 0) {
    return Unexpected{dds_error("pixel format has no color masks")};
  }
  for (std::uint32_t mask : format.masks) {
    if (!ChannelMask::from(mask, format.bits)) return Unexpected{dds_error("channel mask is invalid")};
  }
  return format;
}

// The result must match what the decoders write: libsquish writes four bytes per pixel even for
// BC1, and decode_bc4_bc5 fills only the first two of the three bytes for BC5.
PixelLayout layout_of(const PixelFormat& format) {
  switch (format.block) {
    case Block::bc1:
    case Block::bc2:
    case Block::bc3: return PixelLayout::Rgba8;
    case Block::bc4: return PixelLayout::Gray8;
    case Block::bc5: return PixelLayout::Rgb8;
    case Block::none: break;
  }
  const bool alpha = format.masks[3] != 0;
  if (format.luminance) return alpha ? PixelLayout::GrayAlpha8 : PixelLayout::Gray8;
  return alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
}

std::size_t block_bytes(Block block) {
  return (block == Block::bc1 || block == Block::bc4) ? 8 : 16;
}

// Bytes the top level takes.
std::size_t level_bytes(const PixelFormat& format, std::uint32_t width, std::uint32_t height) {
  // Widening to size_t first keeps the product from wrapping at 32 bits. Rows are taken as packed,
  // with no padding between them.
  if (format.block == Block::none) return std::size_t{width} * height * (format.bits / 8);
  // Partly covered blocks are stored whole, so sides round up: 5 by 5 pixels in BC1 take 2 * 2 * 8
  // = 32 bytes.
  return ((std::size_t{width} + 3) / 4) * ((std::size_t{height} + 3) / 4) * block_bytes(format.block);
}

// One BC4 block (also each half of a BC5 block): two end points and 16
// three-bit indices into the eight values they span.
std::array<std::uint8_t, 16> decode_bc4_block(const std::uint8_t* block) {
  const unsigned a = block[0], b = block[1];
  std::array<unsigned, 8> values{a, b};
  // The order of the end points selects the mode. With a = 255 and b = 0, six steps lie between
  // them, from values[2] = 219 to values[7] = 36. Otherwise, equal end points included, there are
  // four steps and fixed 0 and 255: a = 0 and b = 255 give 51 to 204.
  if (a > b) {
    for (unsigned i = 1; i <= 6; ++i) values[i + 1] = ((7 - i) * a + i * b + 3) / 7;
  } else {
    for (unsigned i = 1; i <= 4; ++i) values[i + 1] = ((5 - i) * a + i * b + 2) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  std::uint64_t indices = 0;
  // The six index bytes form one 48-bit little-endian number, since an index can straddle two
  // bytes: pixel 5 uses bits 15 to 17.
  for (int i = 0; i < 6; ++i) indices |= std::uint64_t{block[2 + i]} << (8 * i);
  std::array<std::uint8_t, 16> out{};
  for (int p = 0; p < 16; ++p) out[p] = static_cast<std::uint8_t>(values[(indices >> (3 * p)) & 7]);
  return out;
}

void decode_bc4_bc5(const std::uint8_t* data, Block block, DecodedImage& image) {
  const int channels = channel_count(image.layout);
  const std::uint32_t blocks_across = (image.width + 3) / 4;
  for (std::uint32_t by = 0; by < (image.height + 3) / 4; ++by) {
    for (std::uint32_t bx = 0; bx < blocks_across; ++bx) {
      const std::uint8_t* in = data + (std::size_t{by} * blocks_across + bx) * block_bytes(block);
      // The second half of a BC5 block starts 8 bytes in and fills the green channel.
      for (int c = 0; c < (block == Block::bc5 ? 2 : 1); ++c) {
        const auto texels = decode_bc4_block(in + 8 * c);
        for (std::uint32_t p = 0; p < 16; ++p) {
          const std::uint32_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
          // Edge blocks reach past the image: at width 5 the second block covers x = 4 to 7, and
          // only x = 4 is kept.
          if (x < image.width && y < image.height) {
            image.data[(std::size_t{y} * image.width + x) * channels + c] = texels[p];
          }
        }
      }
    }
  }
}

void decode_masked(const std::uint8_t* data, const PixelFormat& format, DecodedImage& image) {
  std::array<ChannelMask, 4> channels{};
  // from_masks has checked every mask.
  for (int i = 0; i < 4; ++i) channels[i] = ChannelMask::from(format.masks[i], format.bits).value_or(ChannelMask{});
  const int out_channels = channel_count(image.layout);
  const std::size_t pixel_bytes = static_cast<std::size_t>(format.bits / 8);
  const std::size_t count = std::size_t{image.width} * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pixel = 0;
    // Bytes are joined lowest first, as the masks expect: 0x10, 0x20, 0x30 become 0x302010, where
    // mask 0xFF0000 selects 0x30.
    for (std::size_t b = 0; b < pixel_bytes; ++b) pixel |= std::uint32_t{data[i * pixel_bytes + b]} << (8 * b);
    std::uint8_t* out = image.data.data() + i * out_channels;
    if (format.luminance) {
      out[0] = channels[0].value8(pixel);
    } else {
      for (int c = 0; c < 3; ++c) out[c] = channels[c].value8(pixel);
    }
    // Alpha is the last byte of the pixel, index 1 beside luminance and 3 beside RGB.
    if (channels[3].present()) out[out_channels - 1] = channels[3].value8(pixel);
  }
}

}  // namespace

// Decodes Dds data held in memory into `sink`, started once the header
// has been read: the top level is decoded whole, into a held image.
SinkResult decode_dds(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // 1. Signature, header and pixel format.
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "DDS ", 4) != 0) {
    return Unexpected{dds_error("missing \"DDS \" signature")};
  }
  // From here on the fixed offsets into the header can be read without further checks.
  if (bytes.size() < dds_header_bytes) return Unexpected{dds_error("header is truncated")};
  if (read_le32(bytes.data() + 4) != 124) return Unexpected{dds_error("header size is invalid")};
  const std::uint32_t height = read_le32(bytes.data() + 12);
  const std::uint32_t width = read_le32(bytes.data() + 16);
  const std::uint8_t* pf = bytes.data() + 76;
  const std::uint32_t flags = read_le32(pf + 4);
  std::size_t data_offset = dds_header_bytes;
  // A placeholder value, replaced in each branch below.
  auto format = Expected<PixelFormat, IntakeError>(PixelFormat{});
  // This code announces a second header, which moves the pixel data from byte 128 to 148.
  if ((flags & pf_four_cc) && read_le32(pf + 8) == four_cc("DX10")) {
    if (bytes.size() < dds_header_bytes + dx10_header_bytes) return Unexpected{dds_error("DX10 header is truncated")};
    const std::uint32_t dimension = read_le32(bytes.data() + dds_header_bytes + 4);
    if (dimension < 2 || dimension > 4) return Unexpected{dds_error("resource dimension is invalid")};
    format = from_dxgi(read_le32(bytes.data() + dds_header_bytes));
    data_offset += dx10_header_bytes;
  } else if (flags & pf_four_cc) {
    format = from_four_cc(read_le32(pf + 8));
  } else {
    format = from_masks(flags, pf);
  }
  if (!format) return Unexpected{std::move(format).error()};
  if (width == 0 || height == 0) return Unexpected{dds_error("image has a zero side")};

  // 2. The size checks, then the top level, decoded whole from the data
  // in the input.
  HUELOOM_TRY_VOID(sink.limits().image_bytes(width, height, PixelLayout::Rgba8));
  // The sink is already started when the length check below fails, so a truncated file is reported
  // after the start.
  HUELOOM_TRY_VOID(sink.start(width, height, layout_of(*format)));
  // The subtraction cannot wrap, as the size was checked against each header counted in
  // data_offset. Surplus bytes are accepted, since smaller mip levels or further faces may follow.
  if (bytes.size() - data_offset < level_bytes(*format, width, height)) {
    return Unexpected{dds_error("pixel data is truncated")};
  }
  HUELOOM_TRY(image, sink.hold_image());
  const std::uint8_t* data = bytes.data() + data_offset;
  switch (format->block) {
    case Block::bc1:
    case Block::bc2:
    case Block::bc3: {
      const int kind = format->block == Block::bc1   ? squish::kDxt1
                       : format->block == Block::bc2 ? squish::kDxt3
                                                     : squish::kDxt5;
      squish::DecompressImage(image.data.data(), static_cast<int>(width), static_cast<int>(height), data, kind);
      break;
    }
    case Block::bc4:
    case Block::bc5: decode_bc4_bc5(data, format->block, image); break;
    case Block::none: decode_masked(data, *format, image); break;
  }
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace hueloom
