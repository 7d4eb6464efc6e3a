// The Ico decoder: the icon directory, then the largest entry (by width
// times height, then bits per pixel, then the first), which is either a PNG
// image or a bitmap without its file header.
#include "main/intake/decode/formats.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "main/intake/decode/byte_order.hpp"
#include "main/intake/decode/dib.hpp"

namespace hueloom {

namespace {

constexpr std::size_t directory_bytes = 6;
constexpr std::size_t entry_bytes = 16;
constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

IntakeError ico_error(std::string_view detail) {
  return format_error(ImageFormat::Ico, detail);
}

struct Entry {
  std::uint64_t area = 0;
  std::uint16_t bits = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
};

// A directory entry; a width or height byte of 0 means 256.
Entry read_entry(const std::uint8_t* p) {
  const std::uint64_t width = p[0] == 0 ? 256 : p[0];
  const std::uint64_t height = p[1] == 0 ? 256 : p[1];
  return Entry{width * height, read_le16(p + 6), read_le32(p + 8), read_le32(p + 12)};
}

// The PNG decoder's own error, renamed to the icon the user named.
IntakeError from_png_error(IntakeError error) {
  const std::string prefix = "Format error decoding Png";
  if (error.message.rfind(prefix, 0) != 0) return error;
  std::string detail = "embedded PNG image";
  if (error.message.size() > prefix.size() + 2) detail += ": " + error.message.substr(prefix.size() + 2);
  return ico_error(detail);
}

struct BitmapSize {
  std::uint32_t width = 0, height = 0;
};

// The size of the image a bitmap entry gives, from its info header as the
// bitmap decoder reads it (the height counts the AND mask too); nothing
// when the header is too short or a side is not positive, which the
// bitmap decoder refuses.
std::optional<BitmapSize> bitmap_size(std::span<const std::uint8_t> entry) {
  if (entry.size() < 16) return std::nullopt;
  std::int64_t width = 0, height = 0;
  if (read_le32(entry.data()) == 12) {
    width = read_le16(entry.data() + 4);
    height = read_le16(entry.data() + 6);
  } else {
    width = static_cast<std::int32_t>(read_le32(entry.data() + 4));
    height = static_cast<std::int32_t>(read_le32(entry.data() + 8));
  }
  height = std::llabs(height / 2);
  if (width <= 0 || height == 0) return std::nullopt;
  return BitmapSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// A bitmap entry: the size checks come, and the frame (always RGBA) is
// charged against the memory budget, before the bitmap decoder reads it.
SinkResult decode_bitmap(std::span<const std::uint8_t> entry, RowSink& sink) {
  if (const std::optional<BitmapSize> size = bitmap_size(entry)) {
    HUELOOM_TRY_VOID(sink.limits().image_bytes(size->width, size->height, PixelLayout::Rgba8));
    HUELOOM_TRY_VOID(sink.check_size(size->width, size->height));
    HUELOOM_TRY_VOID(sink.charge(std::uint64_t{size->width} * size->height * 4));
  }
  return decode_dib(DibSource{entry, 0, std::nullopt, true, ImageFormat::Ico}, sink);
}

}  // namespace

// Decodes Ico data held in memory into `sink`: a PNG entry streams as PNG
// data does; a bitmap entry starts the sink with the size in its header
// and is decoded whole.
SinkResult decode_ico(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // 1. The directory: reserved 0, type 1 (icon) or 2 (cursor), entry count.
  if (bytes.size() < directory_bytes || read_le16(bytes.data()) != 0 ||
      (read_le16(bytes.data() + 2) != 1 && read_le16(bytes.data() + 2) != 2)) {
    return Unexpected{ico_error("missing icon directory")};
  }
  const std::size_t count = read_le16(bytes.data() + 4);
  if (count == 0) return Unexpected{ico_error("icon has no images")};
  if ((bytes.size() - directory_bytes) / entry_bytes < count) {
    return Unexpected{ico_error("icon directory is truncated")};
  }

  // 2. The largest entry; ties go to more bits per pixel, then the first.
  Entry best = read_entry(bytes.data() + directory_bytes);
  for (std::size_t i = 1; i < count; ++i) {
    const Entry entry = read_entry(bytes.data() + directory_bytes + i * entry_bytes);
    if (entry.area > best.area || (entry.area == best.area && entry.bits > best.bits)) best = entry;
  }
  if (best.offset > bytes.size() || bytes.size() - best.offset < best.size) {
    return Unexpected{ico_error("image data lies outside the file")};
  }
  const auto image = bytes.subspan(best.offset, best.size);

  // 3. PNG data goes to the PNG decoder, anything else is a bitmap.
  if (image.size() >= sizeof png_signature && std::memcmp(image.data(), png_signature, sizeof png_signature) == 0) {
    SinkResult decoded = decode_into(image, ImageFormat::Png, sink);
    if (!decoded) return Unexpected{from_png_error(std::move(decoded).error())};
    return decoded;
  }
  return decode_bitmap(image, sink);
}

}  // namespace hueloom
