// What the item boxes of an ISO base media file (HEIF, AVIF) declare, read
// before the format's library reads them: the sizes that would make the
// library allocate far beyond the image it gives, so that such files fail
// at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// A grid item's layout: its tiles and the size of the image it makes.
struct IsoGrid {
  std::uint32_t rows = 0, columns = 0;
  std::uint32_t width = 0, height = 0;
};

struct IsoItems {
  std::uint32_t items = 0;              ///< the entries of the item information box
  std::optional<IsoGrid> primary_grid;  ///< when the primary item is a grid
  std::uint64_t largest_property = 0;   ///< bytes of the largest item property (an ICC profile)
  std::uint64_t metadata_bytes = 0;     ///< the extents of every Exif and XMP item, summed
  /// The most pixels any item declares (its "ispe" property, or the primary
  /// grid's size): at least the primary image's, read without the library.
  std::uint64_t largest_pixels = 0;
  bool deep = false;   ///< some item has more than 8 bits a sample ("pixi", or "av1C")
  bool alpha = false;  ///< some item is an auxiliary image ("auxC": alpha, or a depth map)
  /// Some item is rotated, mirrored or cropped ("irot", "imir", "clap").
  bool transformed = false;
  bool primary_hevc = false;  ///< the primary item is a single HEVC image ("hvc1")
};

/// The item boxes of `bytes`; nothing when they cannot be read (the library
/// then says what is wrong).
std::optional<IsoItems> scan_iso_items(std::span<const std::uint8_t> bytes);

/// The checks of `items` that the HEIF and AVIF decoders share, for the
/// format named `format_name`: at most 4096 items, no property (ICC
/// profile) over 16 MB, no more than 64 MB of Exif and XMP data ("Format
/// error decoding <Name>: ..."), and a grid of at most `max_tiles` tiles
/// whose image has at most `max_pixels` pixels ("Image is too
/// large").
std::optional<IntakeError> check_iso_items(const IsoItems& items, std::string_view format_name, std::uint32_t max_tiles,
                                           std::uint64_t max_pixels);

}  // namespace hueloom
