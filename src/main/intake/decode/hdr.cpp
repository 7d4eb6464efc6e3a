// The Radiance HDR decoder. The format is small: text header lines, a
// resolution line, then RGBE scan lines, flat or run-length coded. The
// stb_image version in Debian loops forever on a run-length scan line cut
// short at the end of the data, so the reader is our own. Colors are
// brought to 8 bits linearly: clamped to 0..1, times 255, rounded to
// nearest; no tone mapping or gamma.
#include "main/intake/decode/hdr.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "main/intake/decode/text_cursor.hpp"
#include "main/intake/decode/unit_sample.hpp"
#include "main/intake/decode/unsupported.hpp"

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

// One scan line of `width` RGBE pixels into `out` (4 bytes a pixel).
std::optional<IntakeError> read_scanline(TextCursor& in, std::uint32_t width, std::uint8_t* out) {
  const std::uint8_t* p = in.bytes.data() + in.pos;
  const bool coded =
      width >= 8 && width <= 0x7FFF && in.remaining() >= 4 && p[0] == 2 && p[1] == 2 && (p[2] & 0x80) == 0;
  if (!coded) {
    if (in.remaining() / 4 < width) return hdr_error("pixel data is truncated");
    std::copy_n(p, std::size_t{width} * 4, out);
    in.pos += std::size_t{width} * 4;
    return std::nullopt;
  }
  if (((std::uint32_t{p[2]} << 8) | p[3]) != width) return hdr_error("scan line length does not match the width");
  in.pos += 4;
  // Each of the four components in turn: runs (count > 128, one value) and
  // literals (count 1..128, that many values).
  for (int component = 0; component < 4; ++component) {
    std::uint32_t x = 0;
    while (x < width) {
      if (in.remaining() < 2) return hdr_error("pixel data is truncated");
      const std::uint32_t count = in.bytes[in.pos++];
      const bool run = count > 128;
      const std::uint32_t length = run ? count - 128 : count;
      if (length == 0 || length > width - x) return hdr_error("run-length data is invalid");
      if (!run && in.remaining() < length) return hdr_error("pixel data is truncated");
      for (std::uint32_t i = 0; i < length; ++i) {
        out[std::size_t{x + i} * 4 + component] = in.bytes[in.pos + (run ? 0 : i)];
      }
      in.pos += run ? 1 : length;
      x += length;
    }
  }
  return std::nullopt;
}

// The fewest bytes a scan line of `width` pixels can take.
std::size_t min_scanline_bytes(std::uint32_t width) {
  if (width < 8 || width > 0x7FFF) return std::size_t{width} * 4;
  return 4 + 4 * 2 * ((std::size_t{width} + 127) / 128);
}

std::uint8_t to_8bit(std::uint8_t mantissa, float scale) {
  return unit_sample_to_8bit(static_cast<float>(mantissa) * scale);
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_hdr(std::span<const std::uint8_t> bytes) {
  // 1. Signature and header lines, up to the blank line.
  TextCursor in{bytes};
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

  // 2. The resolution line and the size checks.
  const auto line = in.read_line();
  if (!line) return Unexpected{hdr_error("resolution line is missing")};
  const auto resolution = parse_resolution(*line);
  if (!resolution) return Unexpected{hdr_error("resolution line is invalid or unsupported")};
  const std::uint32_t width = resolution->width;
  const std::uint32_t height = resolution->height;
  HUELOOM_TRY_VOID(checked_image_bytes(width, height, PixelLayout::Rgb8));
  if (in.remaining() / min_scanline_bytes(width) < height) return Unexpected{hdr_error("pixel data is truncated")};
  HUELOOM_TRY(image, allocate_image(width, height, PixelLayout::Rgb8));
  std::vector<std::uint8_t> scanline;
  try {
    scanline.resize(std::size_t{width} * 4);
  } catch (const std::bad_alloc&) {
    return Unexpected{insufficient_memory_error()};
  }

  // 3. Scan lines, each converted as it is read: the value of a mantissa
  // m with exponent e is m * 2^(e - 136), and 0 when e is 0.
  for (std::uint32_t row = 0; row < height; ++row) {
    if (auto failure = read_scanline(in, width, scanline.data())) return Unexpected{*failure};
    const std::uint32_t y = resolution->bottom_up ? height - 1 - row : row;
    for (std::uint32_t col = 0; col < width; ++col) {
      const std::uint32_t x = resolution->right_to_left ? width - 1 - col : col;
      const std::uint8_t* rgbe = scanline.data() + std::size_t{col} * 4;
      const float scale = rgbe[3] == 0 ? 0.0f : std::ldexp(1.0f, rgbe[3] - 136);
      std::uint8_t* out = image.data.data() + (std::size_t{y} * width + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = to_8bit(rgbe[c], scale);
    }
  }
  return image;
}

}  // namespace hueloom
