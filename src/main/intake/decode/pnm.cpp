// The PNM family decoder: PBM, PGM and PPM in plain (P1-P3) and raw (P4-P6)
// form, and PAM (P7) with the BLACKANDWHITE, GRAYSCALE, RGB tuple types and
// their _ALPHA forms. No Debian library reads all of them from memory, so
// this is a small strict reader of its own. Samples are scaled from the
// file's maxval to the full 8-bit range, or to 16 bits when maxval > 255.
#include "main/intake/decode/formats.hpp"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "main/intake/decode/byte_order.hpp"
#include "main/intake/decode/text_cursor.hpp"

namespace hueloom {

namespace {

IntakeError pnm_error(std::string_view detail) {
  return format_error(ImageFormat::Pnm, detail);
}

// Skips white space and "#" comments, which run to the end of the line.
void skip_space(TextCursor& in) {
  for (;;) {
    in.skip_while(is_space);
    if (in.at_end() || in.peek() != '#') return;
    in.skip_while([](std::uint8_t c) { return c != '\n' && c != '\r'; });
  }
}

// An unsigned decimal number after white space and comments.
Expected<std::uint32_t, IntakeError> read_number(TextCursor& in, std::string_view what) {
  skip_space(in);
  const auto value = in.read_decimal();
  if (value) return *value;
  if (value.error() == DecimalFault::missing)
    return Unexpected{pnm_error("expected a number for " + std::string(what))};
  return Unexpected{pnm_error(std::string(what) + " is out of range")};
}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 1;  // samples per pixel
  std::uint32_t maxval = 1;
  bool plain = false;   // samples as decimal text
  bool bitmap = false;  // PBM: one bit per pixel, 1 is black
};

// The width, height and (but for PBM) maxval of P1-P6, then the single
// white-space byte that ends the header.
Expected<Header, IntakeError> read_classic_header(TextCursor& in, char kind) {
  Header header;
  header.plain = kind <= '3';
  header.bitmap = kind == '1' || kind == '4';
  header.depth = (kind == '3' || kind == '6') ? 3 : 1;
  HUELOOM_TRY(width, read_number(in, "width"));
  HUELOOM_TRY(height, read_number(in, "height"));
  header.width = width;
  header.height = height;
  if (!header.bitmap) {
    HUELOOM_TRY(maxval, read_number(in, "maxval"));
    header.maxval = maxval;
  }
  if (in.at_end() || !is_space(in.peek())) return Unexpected{pnm_error("header is truncated")};
  ++in.pos;
  return header;
}

// Depth of a PAM tuple type, 0 when unknown.
std::uint32_t tuple_depth(std::string_view type) {
  if (type == "BLACKANDWHITE" || type == "GRAYSCALE") return 1;
  if (type == "BLACKANDWHITE_ALPHA" || type == "GRAYSCALE_ALPHA") return 2;
  if (type == "RGB") return 3;
  if (type == "RGB_ALPHA") return 4;
  return 0;
}

// The rest of the current line, without surrounding white space.
std::string_view rest_of_line(TextCursor& in) {
  in.skip_while(is_blank);
  std::string_view line = in.take_while([](std::uint8_t c) { return c != '\n'; });
  while (!line.empty() && is_space(static_cast<std::uint8_t>(line.back()))) line.remove_suffix(1);
  return line;
}

// PAM's "KEYWORD value" lines up to ENDHDR.
Expected<Header, IntakeError> read_pam_header(TextCursor& in) {
  Header header;
  bool seen_width = false, seen_height = false, seen_depth = false, seen_maxval = false;
  std::string tuple_type;
  for (;;) {
    skip_space(in);
    if (in.at_end()) return Unexpected{pnm_error("header has no ENDHDR line")};
    const std::string_view keyword = in.take_while([](std::uint8_t c) { return !is_space(c); });
    if (keyword == "ENDHDR") {
      // The rest of the ENDHDR line, up to and with its line feed.
      if (!in.read_line()) return Unexpected{pnm_error("header is truncated")};
      break;
    }
    if (keyword == "TUPLTYPE") {
      if (!tuple_type.empty()) tuple_type += ' ';
      tuple_type += rest_of_line(in);
      continue;
    }
    std::uint32_t* field = nullptr;
    bool* seen = nullptr;
    if (keyword == "WIDTH") field = &header.width, seen = &seen_width;
    if (keyword == "HEIGHT") field = &header.height, seen = &seen_height;
    if (keyword == "DEPTH") field = &header.depth, seen = &seen_depth;
    if (keyword == "MAXVAL") field = &header.maxval, seen = &seen_maxval;
    if (field == nullptr) return Unexpected{pnm_error("unknown header line")};
    HUELOOM_TRY(value, read_number(in, keyword));
    *field = value;
    *seen = true;
  }
  if (!seen_width || !seen_height || !seen_depth || !seen_maxval) {
    return Unexpected{pnm_error("header lacks WIDTH, HEIGHT, DEPTH or MAXVAL")};
  }
  if (!tuple_type.empty()) {
    const std::uint32_t depth = tuple_depth(tuple_type);
    if (depth == 0) return Unexpected{unsupported_feature(ImageFormat::Pnm, "this PAM tuple type")};
    if (depth != header.depth) return Unexpected{pnm_error("DEPTH does not match TUPLTYPE")};
  } else if (header.depth < 1 || header.depth > 4) {
    return Unexpected{unsupported_feature(ImageFormat::Pnm, "PAM images of this depth without a tuple type")};
  }
  return header;
}

PixelLayout layout_of(const Header& header) {
  static constexpr PixelLayout narrow[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                           PixelLayout::Rgba8};
  static constexpr PixelLayout wide[] = {PixelLayout::Gray16, PixelLayout::GrayAlpha16, PixelLayout::Rgb16,
                                         PixelLayout::Rgba16};
  return (header.maxval > 255 ? wide : narrow)[header.depth - 1];
}

// The shape of the raster: the layout of the decoded rows, the samples in
// one row and the bytes of one input sample.
struct Raster {
  PixelLayout layout = PixelLayout::Gray8;
  std::size_t row_samples = 0;
  std::size_t input_sample_bytes = 1;  // raw samples: 2 when maxval > 255
};

// Writes sample `index` of `row`, scaled from 0..maxval to the full range
// of the layout's sample size, rounding to nearest.
void store_sample(std::uint8_t* row, PixelLayout layout, std::size_t index, std::uint32_t value, std::uint32_t maxval) {
  if (sample_bytes(layout) == 1) {
    row[index] = static_cast<std::uint8_t>((value * 255u + maxval / 2) / maxval);
  } else {
    const auto wide = static_cast<std::uint16_t>((std::uint64_t{value} * 65535u + maxval / 2) / maxval);
    std::memcpy(row + index * 2, &wide, 2);
  }
}

// One row of plain PBM: a "0" or "1" a pixel, white space allowed between.
std::optional<IntakeError> read_plain_bitmap_row(TextCursor& in, std::uint32_t width, std::uint8_t* row) {
  for (std::uint32_t x = 0; x < width; ++x) {
    skip_space(in);
    if (in.at_end()) return pnm_error("pixel data is truncated");
    const std::uint8_t c = in.bytes[in.pos++];
    if (c != '0' && c != '1') return pnm_error("bitmap pixel is not 0 or 1");
    row[x] = c == '1' ? 0 : 255;
  }
  return std::nullopt;
}

// One row of raw PBM, padded to whole bytes; its length has been checked.
void read_raw_bitmap_row(TextCursor& in, std::uint32_t width, std::uint8_t* row) {
  const std::uint8_t* bits = in.bytes.data() + in.pos;
  for (std::uint32_t x = 0; x < width; ++x) {
    const bool black = (bits[x / 8] >> (7 - x % 8)) & 1;
    row[x] = black ? 0 : 255;
  }
  in.pos += (std::size_t{width} + 7) / 8;
}

// One row of samples, as decimal text or raw big-endian bytes (whose
// length has been checked).
std::optional<IntakeError> read_sample_row(TextCursor& in, const Header& header, const Raster& raster,
                                           std::uint8_t* row) {
  for (std::size_t i = 0; i < raster.row_samples; ++i) {
    std::uint32_t value = 0;
    if (header.plain) {
      skip_space(in);
      if (in.at_end()) return pnm_error("pixel data is truncated");
      auto number = read_number(in, "a sample");
      if (!number) return std::move(number).error();
      value = *number;
    } else {
      const std::uint8_t* p = in.bytes.data() + in.pos;
      value = raster.input_sample_bytes == 2 ? read_be16(p) : *p;
      in.pos += raster.input_sample_bytes;
    }
    if (value > header.maxval) return pnm_error("sample exceeds maxval");
    store_sample(row, raster.layout, i, value, header.maxval);
  }
  return std::nullopt;
}

// One row of any variant into `row`.
std::optional<IntakeError> read_row(TextCursor& in, const Header& header, const Raster& raster, std::uint8_t* row) {
  if (!header.bitmap) return read_sample_row(in, header, raster, row);
  if (header.plain) return read_plain_bitmap_row(in, header.width, row);
  read_raw_bitmap_row(in, header.width, row);
  return std::nullopt;
}

// Fails when the input cannot hold the raster: raw data has a fixed length,
// and every plain sample takes at least one byte.
std::optional<IntakeError> check_data_length(const TextCursor& in, const Header& header, const Raster& raster) {
  const std::size_t row_bytes = header.bitmap && !header.plain ? (std::size_t{header.width} + 7) / 8
                                : header.plain                 ? raster.row_samples
                                                               : raster.row_samples * raster.input_sample_bytes;
  if (in.remaining() / row_bytes < header.height) return pnm_error("pixel data is truncated");
  return std::nullopt;
}

// The header read from the magic number to the first byte of the raster.
Expected<Header, IntakeError> read_header(TextCursor& in) {
  const std::span<const std::uint8_t> bytes = in.bytes;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
    return Unexpected{pnm_error("missing P1-P7 magic number")};
  }
  const char kind = static_cast<char>(bytes[1]);
  in.pos = 2;
  if (in.at_end() || !is_space(in.peek())) return Unexpected{pnm_error("magic number is not followed by white space")};
  HUELOOM_TRY(header, kind == '7' ? read_pam_header(in) : read_classic_header(in, kind));
  if (header.width == 0 || header.height == 0) return Unexpected{pnm_error("image has a zero side")};
  if (header.maxval == 0 || header.maxval > 65535) return Unexpected{pnm_error("maxval is not in 1..65535")};
  return header;
}

}  // namespace

// Decodes Pnm data held in memory into `sink`, row by row, started once
// the header has been read and the data checked to be long enough for it.
SinkResult decode_pnm(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // 1. The header, and the size checks before any pixel is decoded.
  TextCursor in{bytes};
  HUELOOM_TRY(header, read_header(in));
  const Raster raster{layout_of(header), std::size_t{header.width} * header.depth, header.maxval > 255 ? 2u : 1u};
  HUELOOM_TRY_VOID(sink.limits().image_bytes(header.width, header.height, raster.layout));
  if (auto short_data = check_data_length(in, header, raster)) return Unexpected{std::move(*short_data)};
  HUELOOM_TRY_VOID(sink.start(header.width, header.height, raster.layout));

  // 2. The raster, row by row into the sink.
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < header.height; ++y) {
    if (auto failure = read_row(in, header, raster, writer.row())) return Unexpected{std::move(*failure)};
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

}  // namespace hueloom
