// The Tga decoder, on stb_image. Before stb sees the data, the header is
// checked here (so that stb, which guesses formats, takes it as TGA) and the
// declared size goes through the size bound. stb reads the data through
// callbacks that note any read past the end: stb pads a short file with
// zeros instead of failing, so such a file is rejected here.
#include "main/intake/decode/tga.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <stb_image.h>

#include "main/intake/decode/byte_order.hpp"

namespace hueloom {

namespace {

constexpr std::size_t header_bytes = 18;

struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  bool overran = false;
};

int read_callback(void* user, char* data, int size) {
  auto& reader = *static_cast<Reader*>(user);
  const std::size_t count = std::min(static_cast<std::size_t>(size), reader.bytes.size() - reader.pos);
  if (count == 0 && size > 0) reader.overran = true;
  std::memcpy(data, reader.bytes.data() + reader.pos, count);
  reader.pos += count;
  return static_cast<int>(count);
}

void skip_callback(void* user, int count) {
  auto& reader = *static_cast<Reader*>(user);
  const std::size_t left = reader.bytes.size() - reader.pos;
  if (count < 0) return;
  if (static_cast<std::size_t>(count) > left) reader.overran = true;
  reader.pos += std::min(static_cast<std::size_t>(count), left);
}

int eof_callback(void* user) {
  const auto& reader = *static_cast<Reader*>(user);
  return reader.pos >= reader.bytes.size() ? 1 : 0;
}

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

bool known_image_type(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_tga(std::span<const std::uint8_t> bytes) {
  // 1. The header: color-map type, image type and size.
  if (bytes.size() < header_bytes) return Unexpected{format_error(ImageFormat::Tga, "header is truncated")};
  if (bytes[1] > 1) return Unexpected{format_error(ImageFormat::Tga, "color-map type is invalid")};
  if (!known_image_type(bytes[2])) return Unexpected{format_error(ImageFormat::Tga, "image type is invalid")};
  const std::uint16_t width = read_le16(bytes.data() + 12);
  const std::uint16_t height = read_le16(bytes.data() + 14);
  HUELOOM_TRY_VOID(checked_image_bytes(width, height, PixelLayout::Rgba8));

  // 2. stb decodes into its own buffer, which is copied into ours.
  Reader reader{bytes};
  const stbi_io_callbacks callbacks{read_callback, skip_callback, eof_callback};
  int w = 0, h = 0, channels = 0;
  const std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_callbacks(&callbacks, &reader, &w, &h, &channels, 0));
  if (!pixels) return Unexpected{format_error(ImageFormat::Tga, stbi_failure_reason())};
  if (reader.overran) return Unexpected{format_error(ImageFormat::Tga, "pixel data is truncated")};
  if (channels < 1 || channels > 4) return Unexpected{format_error(ImageFormat::Tga, "unexpected channel count")};
  static constexpr PixelLayout layouts[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8,
                                            PixelLayout::Rgba8};
  HUELOOM_TRY(image,
              allocate_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), layouts[channels - 1]));
  std::memcpy(image.data.data(), pixels.get(), image.data.size());
  return image;
}

}  // namespace hueloom
