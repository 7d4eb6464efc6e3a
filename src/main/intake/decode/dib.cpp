// Device-independent bitmaps, decoded by hand: stb_image and the other
// Debian libraries either lack RLE4/RLE8 and bit-field layouts or do not
// decode a bare DIB, which icons need.
#include "main/intake/decode/dib.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "main/intake/decode/byte_order.hpp"
#include "main/intake/decode/channel_mask.hpp"

namespace hueloom {

namespace {

enum Compression : std::uint32_t { rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3, jpeg = 4, png = 5, alphabitfields = 6 };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct DibInfo {
  std::uint32_t header_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = rgb;
  std::uint32_t colors_used = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t masks_after_header = 0;    // bytes of masks stored after a 40-byte header
  bool os2 = false;
};

class DibDecoder {
public:
  explicit DibDecoder(const DibSource& source) : src_(source), bytes_(source.bytes) {}

  SinkResult decode(RowSink& sink);
  /// What a 124-byte header says of the colors: sRGB, or an embedded
  /// profile (one that lies outside the data, or a linked one, cannot be
  /// read).
  ColorProfile color_profile() const;

private:
  IntakeError error(std::string_view detail) const { return format_error(src_.format, detail); }
  std::optional<IntakeError> read_header();
  std::optional<IntakeError> check_format();
  std::optional<IntakeError> read_masks();
  std::optional<IntakeError> read_palette(std::size_t start, std::size_t entry_bytes);
  Expected<std::size_t, IntakeError> pixel_start();
  void put_rows(const std::uint8_t* data, std::size_t stride, const std::uint8_t* mask, RowSink& sink) const;
  void decode_row(const std::uint8_t* in, std::uint8_t* out, int channels) const;
  void apply_mask_row(const std::uint8_t* in, std::uint8_t* out) const;
  std::optional<IntakeError> decode_rle(std::size_t start, DecodedImage& image) const;
  void put(DecodedImage& image, std::uint32_t x, std::uint32_t file_row, Rgba color) const;

  const DibSource& src_;
  std::span<const std::uint8_t> bytes_;
  DibInfo info_;
  std::array<ChannelMask, 4> channels_{};
  std::vector<Rgba> palette_ = std::vector<Rgba>(256, Rgba{0, 0, 0, 255});
};

std::optional<IntakeError> DibDecoder::read_header() {
  const std::size_t at = src_.header_offset;
  if (bytes_.size() < at || bytes_.size() - at < 4) return error("info header is truncated");
  const std::uint8_t* h = bytes_.data() + at;
  info_.header_size = read_le32(h);
  const std::uint32_t size = info_.header_size;
  if (size != 12 && size != 16 && size != 40 && size != 52 && size != 56 && size != 64 && size != 108 && size != 124) {
    return error("info header size is invalid");
  }
  if (bytes_.size() - at < size) return error("info header is truncated");
  info_.os2 = size == 12 || size == 16 || size == 64;
  std::int64_t height = 0;
  if (size == 12) {
    info_.width = read_le16(h + 4);
    height = read_le16(h + 6);
    info_.bits = read_le16(h + 10);
  } else {
    const auto width = static_cast<std::int32_t>(read_le32(h + 4));
    if (width <= 0) return error("width is not positive");
    info_.width = static_cast<std::uint32_t>(width);
    height = static_cast<std::int32_t>(read_le32(h + 8));
    info_.bits = read_le16(h + 14);
    if (size >= 20) info_.compression = read_le32(h + 16);
    if (size >= 36) info_.colors_used = read_le32(h + 32);
    if (size >= 52 && !info_.os2) {
      for (int i = 0; i < (size >= 56 ? 4 : 3); ++i) info_.masks[i] = read_le32(h + 40 + 4 * i);
    }
  }
  info_.top_down = height < 0;
  if (src_.icon) height /= 2;
  if (height == 0 || info_.width == 0) return error("image has a zero side");
  info_.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  return std::nullopt;
}

std::optional<IntakeError> DibDecoder::check_format() {
  const int bits = info_.bits;
  if (info_.compression == jpeg) {
    return unsupported_feature(src_.format, info_.os2 ? "RLE24 compression" : "embedded JPEG images");
  }
  if (info_.compression == png) return unsupported_feature(src_.format, "embedded PNG images");
  if (bits == 64) return unsupported_feature(src_.format, "64-bit pixels");
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return error("bits per pixel is invalid");
  }
  switch (info_.compression) {
    case rgb: return std::nullopt;
    case rle8:
    case rle4:
      if (bits != (info_.compression == rle8 ? 8 : 4)) return error("RLE compression does not match the bit depth");
      if (info_.top_down) return error("RLE image is stored top-down");
      return std::nullopt;
    case bitfields:
      if (info_.os2) return unsupported_feature(src_.format, "Huffman compression");
      [[fallthrough]];
    case alphabitfields:
      if (bits != 16 && bits != 32) return error("bit fields need 16 or 32 bits per pixel");
      return std::nullopt;
    default: return error("compression type is invalid");
  }
}

std::optional<IntakeError> DibDecoder::read_masks() {
  const bool explicit_masks = info_.compression == bitfields || info_.compression == alphabitfields;
  if (explicit_masks && info_.header_size == 40) {
    const std::size_t count = info_.compression == alphabitfields ? 4 : 3;
    const std::size_t at = src_.header_offset + 40;
    if (bytes_.size() - at < 4 * count) return error("bit fields are truncated");
    for (std::size_t i = 0; i < count; ++i) info_.masks[i] = read_le32(bytes_.data() + at + 4 * i);
    info_.masks_after_header = 4 * count;
  } else if (!explicit_masks) {
    // Masks stored in a long header apply only to bit-field compression:
    // writers fill them in for every image. Uncompressed 16 and 32-bit
    // pixels have fixed layouts; only icons use the top byte of 32-bit
    // pixels, as alpha.
    info_.masks = {};
    if (info_.bits == 16) info_.masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (info_.bits == 32) info_.masks = {0xFF0000, 0xFF00, 0xFF, src_.icon ? 0xFF000000u : 0u};
  }
  for (std::size_t i = 0; i < 4; ++i) {
    const auto channel = ChannelMask::from(info_.masks[i], info_.bits);
    if (!channel) return error("bit field mask is invalid");
    channels_[i] = *channel;
  }
  return std::nullopt;
}

std::optional<IntakeError> DibDecoder::read_palette(std::size_t start, std::size_t entry_bytes) {
  if (info_.bits > 8) return std::nullopt;  // a palette beside true-color pixels is only a hint
  const std::size_t limit = std::size_t{1} << info_.bits;
  std::size_t count = info_.colors_used == 0 ? limit : info_.colors_used;
  if (count > limit) return error("palette has more colors than the bit depth allows");
  if (info_.header_size == 12 && src_.pixel_offset && *src_.pixel_offset > start) {
    // OS/2 1.x headers give no color count: the palette fills the gap
    // before the pixels.
    count = std::min(count, (*src_.pixel_offset - start) / entry_bytes);
  }
  if (start > bytes_.size() || (bytes_.size() - start) / entry_bytes < count) return error("palette is truncated");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = bytes_.data() + start + i * entry_bytes;
    palette_[i] = Rgba{p[2], p[1], p[0], 255};
  }
  return std::nullopt;
}

void DibDecoder::put(DecodedImage& image, std::uint32_t x, std::uint32_t file_row, Rgba color) const {
  const std::uint32_t y = info_.top_down ? file_row : image.height - 1 - file_row;
  const int channels = channel_count(image.layout);
  std::uint8_t* out = image.data.data() + (std::size_t{y} * image.width + x) * channels;
  out[0] = color.r;
  out[1] = color.g;
  out[2] = color.b;
  if (channels == 4) out[3] = color.a;
}

void DibDecoder::decode_row(const std::uint8_t* in, std::uint8_t* out, int channels) const {
  const int bits = info_.bits;
  for (std::uint32_t x = 0; x < info_.width; ++x, out += channels) {
    Rgba color;
    if (bits <= 8) {
      const std::size_t bit = std::size_t{x} * bits;
      const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      color = palette_[index];
    } else if (bits == 24) {
      const std::uint8_t* p = in + std::size_t{x} * 3;
      color = Rgba{p[2], p[1], p[0], 255};
    } else {
      const std::uint32_t pixel = bits == 16 ? read_le16(in + std::size_t{x} * 2) : read_le32(in + std::size_t{x} * 4);
      color = Rgba{channels_[0].value8(pixel), channels_[1].value8(pixel), channels_[2].value8(pixel),
                   channels_[3].value8(pixel, 255)};
    }
    out[0] = color.r;
    out[1] = color.g;
    out[2] = color.b;
    if (channels == 4) out[3] = color.a;
  }
}

// One row of an icon's AND mask: one bit per pixel, set where the icon is
// transparent.
void DibDecoder::apply_mask_row(const std::uint8_t* in, std::uint8_t* out) const {
  for (std::uint32_t x = 0; x < info_.width; ++x) {
    const bool transparent = (in[x / 8] >> (7 - x % 8)) & 1;
    out[std::size_t{x} * 4 + 3] = transparent ? 0 : 255;
  }
}

// Uncompressed rows lie at fixed offsets, so they are read top to bottom
// whatever the order they are stored in, and put as they are decoded.
void DibDecoder::put_rows(const std::uint8_t* data, std::size_t stride, const std::uint8_t* mask, RowSink& sink) const {
  const int channels = channel_count(sink.layout());
  const std::size_t mask_stride = (std::size_t{info_.width} + 31) / 32 * 4;
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < info_.height; ++y) {
    const std::size_t file_row = info_.top_down ? y : info_.height - 1 - y;
    std::uint8_t* out = writer.row();
    decode_row(data + file_row * stride, out, channels);
    if (mask != nullptr) apply_mask_row(mask + file_row * mask_stride, out);
    writer.next();
  }
  writer.flush();
}

// RLE8 and RLE4: runs of one index (two alternating indices for RLE4),
// literal runs, and escapes for end of line, end of bitmap and a jump.
// Pixels the data never sets stay black; runs past the row end are cut off.
std::optional<IntakeError> DibDecoder::decode_rle(std::size_t start, DecodedImage& image) const {
  const bool four = info_.compression == rle4;
  const std::uint8_t* p = bytes_.data() + start;
  const std::uint8_t* end = bytes_.data() + bytes_.size();
  std::uint32_t x = 0;
  std::uint32_t row = 0;
  auto emit = [&](unsigned index) {
    if (x < image.width && row < image.height) put(image, x, row, palette_[index]);
    ++x;
  };
  while (row < image.height) {
    if (end - p < 2) return error("RLE data is truncated");
    const unsigned count = p[0];
    const unsigned value = p[1];
    p += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) emit(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      return std::nullopt;
    } else if (value == 2) {
      if (end - p < 2) return error("RLE data is truncated");
      x += p[0];
      row += p[1];
      p += 2;
    } else {
      const std::size_t literal = four ? (value + 1) / 2 : value;
      const std::size_t padded = literal + (literal & 1);
      if (static_cast<std::size_t>(end - p) < literal) return error("RLE data is truncated");
      for (unsigned i = 0; i < value; ++i) emit(four ? (i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
      p += std::min(padded, static_cast<std::size_t>(end - p));
    }
  }
  return std::nullopt;
}

// Where the pixel data starts, after the header, bit fields and palette,
// once they are read.
Expected<std::size_t, IntakeError> DibDecoder::pixel_start() {
  if (auto failure = read_header()) return Unexpected{*failure};
  if (auto failure = check_format()) return Unexpected{*failure};
  if (auto failure = read_masks()) return Unexpected{*failure};
  const std::size_t palette_start = src_.header_offset + info_.header_size + info_.masks_after_header;
  const std::size_t entry_bytes = info_.header_size == 12 ? 3 : 4;
  if (auto failure = read_palette(palette_start, entry_bytes)) return Unexpected{*failure};
  std::size_t pixels = palette_start;
  if (info_.bits <= 8 && !src_.pixel_offset) {
    pixels += entry_bytes * (info_.colors_used == 0 ? std::size_t{1} << info_.bits : info_.colors_used);
  }
  if (src_.pixel_offset) pixels = *src_.pixel_offset;
  if (pixels > bytes_.size()) return Unexpected{error("pixel data offset is past the end")};
  return pixels;
}

ColorProfile DibDecoder::color_profile() const {
  if (info_.header_size != 124) return {};
  const std::uint8_t* h = bytes_.data() + src_.header_offset;
  switch (read_le32(h + 56)) {  // the color space type
    case 0x73524742:            // "sRGB"
    case 0x57696E20:            // "Win ", the system's space: sRGB
      return ColorProfile::of_srgb();
    case 0x4D424544: {  // "MBED": a profile inside the file, its offset from the header
      const std::size_t offset = read_le32(h + 112), size = read_le32(h + 116);
      const std::size_t room = bytes_.size() - src_.header_offset;
      if (offset > room || size > room - offset) return ColorProfile::of_icc(nullptr, 0);  // cannot be read
      return ColorProfile::of_icc(h + offset, size);
    }
    case 0x4C494E4B:  // "LINK": a profile file is named, which is not read
      return ColorProfile::of_icc(nullptr, 0);
    default:  // calibrated RGB: the pixels are taken as they stand
      return {};
  }
}

SinkResult DibDecoder::decode(RowSink& sink) {
  // 1. Header, pixel format, bit fields and palette.
  HUELOOM_TRY(pixels, pixel_start());

  // 2. The size bound and the length of the data, then the sink's checks.
  const bool alpha = src_.icon || channels_[3].present();
  const PixelLayout layout = alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  HUELOOM_TRY_VOID(sink.limits().image_bytes(info_.width, info_.height, layout));
  const std::size_t stride = (std::size_t{info_.width} * info_.bits + 31) / 32 * 4;
  const bool rle = info_.compression == rle8 || info_.compression == rle4;
  if (!rle && (bytes_.size() - pixels) / stride < info_.height) return Unexpected{error("pixel data is truncated")};
  // Icons under 32 bits take their transparency from the AND mask below
  // the pixels.
  const std::uint8_t* mask = nullptr;
  if (src_.icon && info_.bits < 32 && !rle) {
    const std::size_t mask_start = pixels + stride * info_.height;
    const std::size_t mask_stride = (std::size_t{info_.width} + 31) / 32 * 4;
    if ((bytes_.size() - mask_start) / mask_stride < info_.height) return Unexpected{error("AND mask is truncated")};
    mask = bytes_.data() + mask_start;
  }
  if (sink.wants_profile()) sink.set_profile(color_profile());
  HUELOOM_TRY_VOID(sink.start(info_.width, info_.height, layout));

  // 3. The pixels: run-length data, stored bottom-up, fills a held frame.
  if (!rle) {
    put_rows(bytes_.data() + pixels, stride, mask, sink);
    return std::monostate{};
  }
  HUELOOM_TRY(image, sink.hold_image());
  if (auto failure = decode_rle(pixels, image)) return Unexpected{*failure};
  sink.put_image(std::move(image));
  return std::monostate{};
}

}  // namespace

SinkResult decode_dib(const DibSource& source, RowSink& sink) {
  return DibDecoder(source).decode(sink);
}

}  // namespace hueloom
