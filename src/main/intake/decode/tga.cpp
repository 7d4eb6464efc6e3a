// The Tga decoder. The header gives the size, the layout and, for
// uncompressed data, where every row lies, so the length of the data is
// checked before any pixel is decoded and the rows go to the sink as they
// are read: bottom-up rows straight from their offsets, in reverse.
// Run-length data is decoded in file order: top-down rows stream, bottom-up
// ones are decoded into one held frame. As stb_image, which decoded Tga before:
// 15- and 16-bit color is RGB 5-5-5 without alpha, 16-bit gray carries
// alpha, an index past the palette reads as entry 0, the right-to-left bit
// is ignored, and the "first entry" field is skipped as bytes before the
// palette.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "main/intake/decode/byte_order.hpp"

namespace hueloom {

namespace {

constexpr std::size_t tga_header_bytes = 18;
constexpr std::size_t max_packet_pixels = 128;

IntakeError tga_error(std::string_view detail) {
  return format_error(ImageFormat::Tga, detail);
}

IntakeError truncated_error() {
  return tga_error("pixel data is truncated");
}

struct TgaHeader {
  std::size_t id_bytes = 0;
  bool mapped = false;  // color-map type 1: indices into a palette
  unsigned type = 0;    // 1 mapped, 2 true color, 3 gray, without the run-length flag
  bool rle = false;
  std::uint16_t palette_skip = 0;
  std::uint16_t palette_length = 0;
  unsigned palette_bits = 0;
  std::uint16_t width = 0, height = 0;
  unsigned bits = 0;
  bool bottom_up = true;
};

TgaHeader read_header(const std::uint8_t* h) {
  TgaHeader header;
  header.id_bytes = h[0];
  header.mapped = h[1] == 1;
  header.type = h[2] & 7u;
  header.rle = h[2] >= 8;
  header.palette_skip = read_le16(h + 3);
  header.palette_length = read_le16(h + 5);
  header.palette_bits = h[7];
  header.width = read_le16(h + 12);
  header.height = read_le16(h + 14);
  header.bits = h[16];
  header.bottom_up = (h[17] & 0x20) == 0;
  return header;
}

bool known_image_type(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool known_depth(unsigned bits) {
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Whether the header describes data this decoder reads: a palette only
// with mapped types and 8- or 16-bit indices, a nonzero size.
bool readable(const TgaHeader& h) {
  if (h.mapped != (h.type == 1)) return false;
  if (h.mapped && (!known_depth(h.palette_bits) || (h.bits != 8 && h.bits != 16))) return false;
  return h.width >= 1 && h.height >= 1 && known_depth(h.bits);
}

// How the encoded pixels become samples.
struct PixelFormat {
  int channels = 0;               // of the output: 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
  bool rgb555 = false;            // 15 or 16 bits of 5-5-5 color
  std::size_t encoded_bytes = 0;  // of one pixel in the data
  std::size_t index_bytes = 0;    // of one index, for mapped data
  std::size_t palette_length = 0;
  std::vector<std::uint8_t> palette;  // `channels` samples an entry, in output order

  // Writes the samples of the pixel at `in`.
  void decode(const std::uint8_t* in, std::uint8_t* out) const {
    if (index_bytes != 0) {
      std::size_t index = index_bytes == 1 ? in[0] : read_le16(in);
      if (index >= palette_length) index = 0;
      std::memcpy(out, palette.data() + index * channels, channels);
    } else {
      decode_color(in, out);
    }
  }

  // Writes the samples of a color stored as a pixel or a palette entry.
  void decode_color(const std::uint8_t* in, std::uint8_t* out) const {
    if (rgb555) {
      const unsigned v = read_le16(in);
      out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) * 255 / 31);
      out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) * 255 / 31);
      out[2] = static_cast<std::uint8_t>((v & 31) * 255 / 31);
      return;
    }
    std::memcpy(out, in, channels);
    if (channels >= 3) std::swap(out[0], out[2]);  // stored BGR(A)
  }
};

// The output channels of `bits`-bit colors, and whether they are 5-5-5.
int channels_of(unsigned bits, bool gray, bool& rgb555) {
  rgb555 = bits == 15 || (bits == 16 && !gray);
  if (bits == 8) return 1;
  if (bits == 16 && gray) return 2;
  return rgb555 ? 3 : static_cast<int>(bits / 8);
}

PixelLayout layout_of(int channels) {
  static constexpr PixelLayout layouts[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                            PixelLayout::Rgba8};
  return layouts[channels - 1];
}

// The pixel format, with the palette read from `bytes` at `at`, which then
// points past it.
Expected<PixelFormat, IntakeError> read_format(const TgaHeader& h, std::span<const std::uint8_t> bytes,
                                               std::size_t& at) {
  PixelFormat format;
  if (!h.mapped) {
    format.channels = channels_of(h.bits, h.type == 3, format.rgb555);
    format.encoded_bytes = format.rgb555 ? 2 : std::size_t{h.bits} / 8;
    return format;
  }
  format.channels = channels_of(h.palette_bits, false, format.rgb555);
  format.index_bytes = format.encoded_bytes = h.bits / 8;
  if (h.palette_length == 0) return Unexpected{tga_error("bad palette")};
  const std::size_t entry_bytes = format.rgb555 ? 2 : static_cast<std::size_t>(format.channels);
  at += h.palette_skip;
  const std::size_t palette_bytes = entry_bytes * h.palette_length;
  if (at > bytes.size() || bytes.size() - at < palette_bytes) {
    // A 5-5-5 palette cut short reads as truncated data, any other as bad.
    return Unexpected{format.rgb555 ? truncated_error() : tga_error("bad palette")};
  }
  format.palette_length = h.palette_length;
  format.palette.resize(format.palette_length * format.channels);
  for (std::size_t i = 0; i < format.palette_length; ++i) {
    format.decode_color(bytes.data() + at + i * entry_bytes, format.palette.data() + i * format.channels);
  }
  at += palette_bytes;
  return format;
}

// Whether `available` bytes can hold the pixel data: exactly known when
// uncompressed; run-length packets cover at most 128 pixels each and hold
// a count byte and at least one pixel.
bool long_enough(const TgaHeader& h, const PixelFormat& format, std::size_t available) {
  const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
  if (!h.rle) return available / format.encoded_bytes >= pixels;
  const std::uint64_t packets = (pixels + max_packet_pixels - 1) / max_packet_pixels;
  return available / (1 + format.encoded_bytes) >= packets;
}

// Uncompressed rows, put top to bottom from their offsets.
void put_plain_rows(const TgaHeader& h, const PixelFormat& format, const std::uint8_t* data, RowSink& sink) {
  const std::size_t in_stride = format.encoded_bytes * h.width;
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    const std::uint8_t* in = data + in_stride * (h.bottom_up ? h.height - 1 - y : y);
    std::uint8_t* out = writer.row();
    for (std::uint32_t x = 0; x < h.width; ++x) {
      format.decode(in + x * format.encoded_bytes, out + x * static_cast<std::size_t>(format.channels));
    }
    writer.next();
  }
  writer.flush();
}

// Run-length packets, read one row at a time; a run may go on into the
// next row.
class RunReader {
public:
  RunReader(const PixelFormat& format, std::span<const std::uint8_t> data) : format_(format), data_(data) {}

  // Decodes the next `width` pixels into `out`; false when the data ends
  // first.
  bool row(std::uint8_t* out, std::uint32_t width) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    for (std::uint32_t x = 0; x < width; ++x) {
      if (left_ == 0) {
        if (at_ == data_.size()) return false;
        const std::uint8_t command = data_[at_++];
        left_ = 1 + (command & 127u);
        repeating_ = (command & 128u) != 0;
        if (!next_pixel()) return false;
      } else if (!repeating_ && !next_pixel()) {
        return false;
      }
      std::memcpy(out + x * channels, pixel_.data(), channels);
      --left_;
    }
    return true;
  }

private:
  bool next_pixel() {
    if (data_.size() - at_ < format_.encoded_bytes) return false;
    format_.decode(data_.data() + at_, pixel_.data());
    at_ += format_.encoded_bytes;
    return true;
  }

  const PixelFormat& format_;
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
  unsigned left_ = 0;
  bool repeating_ = false;
  std::array<std::uint8_t, 4> pixel_{};
};

// Run-length data: top-down rows go on as they are decoded; bottom-up ones
// fill a held frame from its last row.
SinkResult put_run_rows(const TgaHeader& h, const PixelFormat& format, std::span<const std::uint8_t> data,
                        RowSink& sink) {
  RunReader runs(format, data);
  if (h.bottom_up) {
    HUELOOM_TRY(image, sink.hold_image());
    for (std::uint32_t y = h.height; y-- > 0;) {
      if (!runs.row(image.data.data() + sink.row_bytes() * y, h.width)) return Unexpected{truncated_error()};
    }
    sink.put_image(std::move(image));
    return std::monostate{};
  }
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    if (!runs.row(writer.row(), h.width)) return Unexpected{truncated_error()};
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

}  // namespace

// Decodes Tga data held in memory into `sink`. The palette and the length
// of the data are checked before the sink is started; rows stream, except
// those of bottom-up run-length data, which are held whole.
SinkResult decode_tga(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // 1. The header: color-map type, image type and size.
  if (bytes.size() < tga_header_bytes) return Unexpected{tga_error("header is truncated")};
  if (bytes[1] > 1) return Unexpected{tga_error("color-map type is invalid")};
  if (!known_image_type(bytes[2])) return Unexpected{tga_error("image type is invalid")};
  const TgaHeader h = read_header(bytes.data());
  HUELOOM_TRY_VOID(sink.limits().image_bytes(h.width, h.height, PixelLayout::Rgba8));
  if (!readable(h)) return Unexpected{tga_error("unknown image type")};

  // 2. The palette, and the length of the data, before any pixel.
  std::size_t at = tga_header_bytes + h.id_bytes;
  HUELOOM_TRY(format, read_format(h, bytes, at));
  if (at > bytes.size() || !long_enough(h, format, bytes.size() - at)) return Unexpected{truncated_error()};

  // 3. The rows.
  HUELOOM_TRY_VOID(sink.start(h.width, h.height, layout_of(format.channels)));
  const auto data = bytes.subspan(at);
  if (h.rle) return put_run_rows(h, format, data, sink);
  put_plain_rows(h, format, data.data(), sink);
  return std::monostate{};
}

}  // namespace hueloom
