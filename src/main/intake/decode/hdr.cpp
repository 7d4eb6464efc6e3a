// The Radiance HDR decoder. The format is small: text header lines, a
// resolution line, then RGBE scan lines, flat or run-length coded. The
// stb_image version in Debian loops forever on a run-length scan line cut
// short at the end of the data, so the reader is our own. Colors are
// brought to 8 bits linearly: clamped to 0..1, times 255, rounded to
// nearest; no tone mapping or gamma. Rows go to the row sink as their
// scan lines are read, top row first even when the scan lines run bottom up.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "main/intake/decode/text_cursor.hpp"
#include "main/intake/decode/unit_sample.hpp"

namespace hueloom {

namespace {

IntakeError hdr_error(std::string_view detail) {
  return format_error(ImageFormat::Hdr, detail);
}

// A positive decimal number that is the whole of `text`.
std::optional<std::uint32_t> parse_number(std::string_view text) {
  TextCursor in = TextCursor::over(text);
  const auto value = in.read_decimal();
  if (!value || !in.at_end() || *value == 0) return std::nullopt;
  return *value;
}

// `line` split at runs of spaces and tabs.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  TextCursor in = TextCursor::over(line);
  for (;;) {
    in.skip_while(is_blank);
    if (in.at_end()) return words;
    words.push_back(in.take_while([](std::uint8_t c) { return !is_blank(c); }));
  }
}

struct Resolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bottom_up = false;      // "+Y": the first scan line is the bottom row
  bool right_to_left = false;  // "-X"
};

// "-Y <height> +X <width>" and its mirrored forms, in which scan lines are
// rows. The transposed forms ("+X ... -Y ...") are not supported.
std::optional<Resolution> parse_resolution(std::string_view line) {
  const std::vector<std::string_view> words = split_words(line);
  if (words.size() != 4 || (words[0] != "-Y" && words[0] != "+Y") || (words[2] != "+X" && words[2] != "-X")) {
    return std::nullopt;
  }
  const auto height = parse_number(words[1]);
  const auto width = parse_number(words[3]);
  if (!height || !width) return std::nullopt;
  return Resolution{*width, *height, words[0] == "+Y", words[2] == "-X"};
}

// One scan line of `width` RGBE pixels, 4 bytes a pixel: a flat one is
// read where it lies in the input, a run-length coded one is decoded into
// `scratch` (room for `width` pixels when width <= 0x7FFF). Returns where
// the pixels are.
Expected<const std::uint8_t*, IntakeError> read_scanline(TextCursor& in, std::uint32_t width, std::uint8_t* scratch) {
  const std::uint8_t* p = in.bytes.data() + in.pos;
  const bool coded =
      width >= 8 && width <= 0x7FFF && in.remaining() >= 4 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0;
  if (!coded) {
    if (in.remaining() / 4 < width) return Unexpected{hdr_error("pixel data is truncated")};
    in.pos += std::size_t{width} * 4;
    return p;
  }
  if (((std::uint32_t{p[2]} << 8) | p[3]) != width) {
    return Unexpected{hdr_error("scan line length does not match the width")};
  }
  in.pos += 4;
  // Each of the four components in turn: runs (count > 128, one value) and
  // literals (count 1..128, that many values).
  for (int component = 0; component < 4; ++component) {
    std::uint32_t x = 0;
    while (x < width) {
      if (in.remaining() < 2) return Unexpected{hdr_error("pixel data is truncated")};
      const std::uint32_t count = in.bytes[in.pos++];
      const bool run = count > 128;
      const std::uint32_t length = run ? count - 128 : count;
      if (length == 0 || length > width - x) return Unexpected{hdr_error("run-length data is invalid")};
      if (!run && in.remaining() < length) return Unexpected{hdr_error("pixel data is truncated")};
      for (std::uint32_t i = 0; i < length; ++i) {
        scratch[std::size_t{x + i} * 4 + component] = in.bytes[in.pos + (run ? 0 : i)];
      }
      in.pos += run ? 1 : length;
      x += length;
    }
  }
  return scratch;
}

// The fewest bytes a scan line of `width` pixels can take.
std::size_t min_scanline_bytes(std::uint32_t width) {
  if (width < 8 || width > 0x7FFF) return std::size_t{width} * 4;
  return 4 + 4 * 2 * ((std::size_t{width} + 127) / 128);
}

// The 8-bit value of each mantissa m with each exponent e: m * 2^(e - 136),
// and 0 when e is 0, brought to 8 bits. Made once, so that a sample costs a
// look-up rather than a power of two and a rounding.
class RgbeTable {
public:
  RgbeTable() {
    for (int e = 0; e < 256; ++e) {
      const float scale = e == 0 ? 0.0f : std::ldexp(1.0f, e - 136);
      for (int m = 0; m < 256; ++m) values_[e * 256 + m] = unit_sample_to_8bit(static_cast<float>(m) * scale);
    }
  }

  /// The 8-bit value of `mantissa` with `exponent`.
  std::uint8_t operator()(std::uint8_t mantissa, std::uint8_t exponent) const {
    return values_[std::size_t{exponent} * 256 + mantissa];
  }

private:
  std::array<std::uint8_t, 256 * 256> values_{};
};

// A scan line of RGBE pixels as a row of 8-bit RGB, mirrored when the scan
// lines run right to left.
void convert_row(const std::uint8_t* rgbe, const Resolution& resolution, std::uint8_t* row) {
  static const RgbeTable table;
  const std::uint32_t width = resolution.width;
  for (std::uint32_t col = 0; col < width; ++col) {
    const std::uint32_t x = resolution.right_to_left ? width - 1 - col : col;
    const std::uint8_t* pixel = rgbe + std::size_t{col} * 4;
    std::uint8_t* out = row + std::size_t{x} * 3;
    for (int c = 0; c < 3; ++c) out[c] = table(pixel[c], pixel[3]);
  }
}

// The most bytes of rows held at a time for scan lines that run bottom up.
constexpr std::size_t block_bytes = 8u << 20;

// Scan lines that run top down: each row goes to the sink as it is read.
SinkResult put_top_down(TextCursor& in, const Resolution& resolution, RowSink& sink, std::uint8_t* scratch) {
  RowWriter writer(sink);
  for (std::uint32_t row = 0; row < resolution.height; ++row) {
    HUELOOM_TRY(rgbe, read_scanline(in, resolution.width, scratch));
    convert_row(rgbe, resolution, writer.row());
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

// Scan lines that run bottom up, put top row first without holding the
// image: a first pass reads every scan line, so that a data error shows as
// it would row by row, and notes where each block of rows starts; then the
// blocks are read again from the last, each into a buffer of about
// block_bytes, and their rows put in reverse.
SinkResult put_bottom_up(TextCursor& in, const Resolution& resolution, RowSink& sink, std::uint8_t* scratch) {
  const std::size_t row_bytes = sink.row_bytes();
  const auto block_rows =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(block_bytes / row_bytes, 1, resolution.height));
  std::vector<std::size_t> block_starts;  // some 130 at most: the image is within the pixel bound
  for (std::uint32_t row = 0; row < resolution.height; ++row) {
    if (row % block_rows == 0) block_starts.push_back(in.pos);
    HUELOOM_TRY_VOID(read_scanline(in, resolution.width, scratch));
  }
  HUELOOM_TRY(block, allocating([&] { return std::vector<std::uint8_t>(std::size_t{block_rows} * row_bytes); }));
  RowWriter writer(sink);
  for (std::size_t b = block_starts.size(); b-- > 0;) {
    in.pos = block_starts[b];
    const auto rows =
        std::min<std::uint32_t>(block_rows, resolution.height - static_cast<std::uint32_t>(b) * block_rows);
    for (std::uint32_t i = 0; i < rows; ++i) {
      HUELOOM_TRY(rgbe, read_scanline(in, resolution.width, scratch));
      convert_row(rgbe, resolution, block.data() + i * row_bytes);
    }
    for (std::uint32_t i = rows; i-- > 0;) {
      std::memcpy(writer.row(), block.data() + i * row_bytes, row_bytes);
      writer.next();
    }
  }
  writer.flush();
  return std::monostate{};
}

// The header lines up to the blank one, then the resolution line.
Expected<Resolution, IntakeError> read_header(TextCursor& in) {
  const auto signature = in.read_line();
  if (!signature || (*signature != "#?RADIANCE" && *signature != "#?RGBE")) {
    return Unexpected{hdr_error("missing \"#?RADIANCE\" signature")};
  }
  for (;;) {
    const auto line = in.read_line();
    if (!line) return Unexpected{hdr_error("header is truncated")};
    if (line->empty()) break;
    if (line->starts_with("FORMAT=") && *line != "FORMAT=32-bit_rle_rgbe") {
      return Unexpected{unsupported_feature(ImageFormat::Hdr, "this pixel format")};
    }
  }
  const auto line = in.read_line();
  if (!line) return Unexpected{hdr_error("resolution line is missing")};
  const auto resolution = parse_resolution(*line);
  if (!resolution) return Unexpected{hdr_error("resolution line is invalid or unsupported")};
  return *resolution;
}

}  // namespace

// Decodes Hdr data held in memory into `sink`, top row first, started
// once the header has been read and the data checked to be long enough
// for the smallest scan lines of its size.
SinkResult decode_hdr(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // 1. The header, and the size checks before any pixel is decoded.
  TextCursor in{bytes};
  HUELOOM_TRY(resolution, read_header(in));
  HUELOOM_TRY_VOID(sink.limits().image_bytes(resolution.width, resolution.height, PixelLayout::Rgb8));
  if (in.remaining() / min_scanline_bytes(resolution.width) < resolution.height) {
    return Unexpected{hdr_error("pixel data is truncated")};
  }
  HUELOOM_TRY_VOID(sink.start(resolution.width, resolution.height, PixelLayout::Rgb8));

  // 2. Scan lines, each converted as it is read.
  HUELOOM_TRY(scratch, allocating([&] {
                return std::vector<std::uint8_t>(resolution.width <= 0x7FFF ? std::size_t{resolution.width} * 4 : 0);
              }));
  return resolution.bottom_up ? put_bottom_up(in, resolution, sink, scratch.data())
                              : put_top_down(in, resolution, sink, scratch.data());
}

}  // namespace hueloom
