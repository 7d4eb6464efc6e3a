// A reader of the few boxes that the checks need: meta, and in it pitm,
// iinf, iloc, idat and iprp/ipco. Every read is bounded by its box.
#include "main/intake/decode/iso_items.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hueloom {
namespace {

using Bytes = std::span<const std::uint8_t>;

/// A cursor over one box's payload; a read past its end sets `failed`.
class Cursor {
public:
  // Holds a view only, so the bytes must outlive the cursor. `at_` never passes the end, which
  // keeps the subtractions in the bound checks from wrapping.
  explicit Cursor(Bytes bytes) : bytes_(bytes) {}
  // Reads a big-endian number of up to 8 bytes: 01 2C gives 1 << 8 | 0x2C = 300. A size of 0 reads
  // nothing and gives 0, which is how absent optional fields come out.
  std::uint64_t read(std::size_t size) {
    if (size > bytes_.size() - at_) {
      failed = true;
      // Moving to the end makes each later read of one byte or more fail too, and leaves rest()
      // empty.
      at_ = bytes_.size();
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  void skip(std::size_t size) { (void)read_span(size); }
  Bytes read_span(std::size_t size) {
    if (size > bytes_.size() - at_) {
      failed = true;
      at_ = bytes_.size();
      return {};
    }
    const Bytes out = bytes_.subspan(at_, size);
    at_ += size;
    return out;
  }
  Bytes rest() const { return bytes_.subspan(at_); }
  // Never cleared, so a caller can make a run of reads and check once at the end; until then the
  // values may be zeros from failed reads.
  bool failed = false;

private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

// Both members are views into the scanned bytes and own nothing.
struct Box {
  std::string_view type;
  Bytes payload;
};

/// The boxes of `bytes`, in order; false when one runs past the end.
bool boxes(Bytes bytes, std::vector<Box>& out) {
  Cursor in(bytes);
  while (!in.rest().empty()) {
    std::uint64_t size = in.read(4);
    const Bytes type = in.read_span(4);
    std::uint64_t header = 8;
    // A 32-bit size of 1 means that a 64-bit size follows the type, and 0 that the box runs to the
    // end of its parent. Sizes count the header: 24 with a header of 8 leaves a payload of 16.
    if (size == 1) {
      size = in.read(8);
      header = 16;
    } else if (size == 0) {
      size = in.rest().size() + header;
    }
    // The order matters: `size < header` is ruled out before the subtraction, which would
    // otherwise wrap. On failure the boxes already found stay in `out`, and scan_iso_items makes
    // use of them.
    if (in.failed || size < header || size - header > in.rest().size()) return false;
    out.push_back({std::string_view(reinterpret_cast<const char*>(type.data()), 4),
                   in.read_span(static_cast<std::size_t>(size - header))});
  }
  return true;
}

// Gives the first match, or null. The pointer goes into `list`, so it holds only while that vector
// lives unchanged.
const Box* find(const std::vector<Box>& list, std::string_view type) {
  for (const Box& box : list) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

// `offset` already has the item's base offset added; it counts from the start of the file or of
// idat, as the location's `construction` says.
struct Extent {
  std::uint64_t offset, length;
};
struct Location {
  unsigned construction = 0;  ///< 0: in the file, 1: in idat
  std::vector<Extent> extents;
};

bool read_locations(Bytes payload, std::unordered_map<std::uint32_t, Location>& out) {
  Cursor in(payload);
  const auto version = static_cast<unsigned>(in.read(1));
  in.skip(3);
  const auto sizes = static_cast<unsigned>(in.read(1)), more = static_cast<unsigned>(in.read(1));
  // Each half byte is a field width in bytes: 0x44 means 4-byte offsets and lengths, and 0x40 next
  // a 4-byte base and no index.
  const std::size_t offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
  // Version 0 has no index field, so its half byte is ignored there.
  const std::size_t index_size = version >= 1 ? (more & 15) : 0;
  const std::uint64_t count = in.read(version < 2 ? 2 : 4);
  // The count comes from the file and can be up to 32 bits wide; testing `failed` ends the loop
  // soon after the box runs out of bytes.
  for (std::uint64_t i = 0; i < count && !in.failed; ++i) {
    const auto id = static_cast<std::uint32_t>(in.read(version < 2 ? 2 : 4));
    Location location;
    if (version >= 1) location.construction = static_cast<unsigned>(in.read(2) & 15);
    in.skip(2);  // data reference index
    const std::uint64_t base = in.read(base_size);
    const std::uint64_t extents = in.read(2);
    for (std::uint64_t e = 0; e < extents && !in.failed; ++e) {
      in.skip(index_size);
      const std::uint64_t offset = in.read(offset_size);
      location.extents.push_back({base + offset, in.read(length_size)});
    }
    // When an id occurs twice, the later entry replaces the earlier one.
    out[id] = std::move(location);
  }
  return !in.failed;
}

/// The item types of the item information box, and the number of entries.
bool read_item_types(Bytes payload, std::unordered_map<std::uint32_t, std::string>& types, std::uint32_t& items) {
  Cursor in(payload);
  const auto version = static_cast<unsigned>(in.read(1));
  in.skip(3);
  // This is the number the box declares, not the number of entries found below, and it is the one
  // check_iso_items limits.
  items = static_cast<std::uint32_t>(in.read(version == 0 ? 2 : 4));
  std::vector<Box> entries;
  if (in.failed || !boxes(in.rest(), entries)) return false;
  for (const Box& entry : entries) {
    if (entry.type != "infe") continue;
    Cursor infe(entry.payload);
    const auto entry_version = static_cast<unsigned>(infe.read(1));
    infe.skip(3);
    // Entries before version 2 do not carry the four-character type read below.
    if (entry_version < 2) continue;
    const auto id = static_cast<std::uint32_t>(infe.read(entry_version == 2 ? 2 : 4));
    infe.skip(2);  // protection index
    const Bytes type = infe.read_span(4);
    // A cut-off entry is left out without failing the whole box.
    if (!infe.failed) types[id] = std::string(reinterpret_cast<const char*>(type.data()), 4);
  }
  return true;
}

/// The bytes of a location, when they are within the file or idat.
std::optional<std::vector<std::uint8_t>> located_bytes(const Location& location, Bytes file, Bytes idat) {
  // Any other construction method gets an empty source, so an extent with a length or an offset
  // above 0 is refused.
  const Bytes from = location.construction == 0 ? file : location.construction == 1 ? idat : Bytes{};
  std::vector<std::uint8_t> out;
  for (const Extent& extent : location.extents) {
    // The offset is checked first so that the subtraction cannot wrap. The cap of 64 bytes an
    // extent is ample for the grid descriptor, the one thing read this way: 4 single bytes and two
    // 4-byte sizes make 12.
    if (extent.offset > from.size() || extent.length > from.size() - extent.offset || extent.length > 64) {
      return std::nullopt;
    }
    const Bytes part = from.subspan(static_cast<std::size_t>(extent.offset), static_cast<std::size_t>(extent.length));
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

std::optional<IsoGrid> read_grid(Bytes descriptor) {
  Cursor in(descriptor);
  in.skip(1);  // version
  const bool wide = (in.read(1) & 1) != 0;
  IsoGrid grid;
  // Stored as one less than the count, so a byte of 7 means 8 rows and the range is 1 to 256.
  grid.rows = static_cast<std::uint32_t>(in.read(1)) + 1;
  grid.columns = static_cast<std::uint32_t>(in.read(1)) + 1;
  grid.width = static_cast<std::uint32_t>(in.read(wide ? 4 : 2));
  grid.height = static_cast<std::uint32_t>(in.read(wide ? 4 : 2));
  if (in.failed) return std::nullopt;
  return grid;
}

/// What an image property says of the pixels: an "ispe" its size, a
/// "pixi" its sample depths, an "av1C" whether AV1 codes more than 8 bits,
/// an "auxC" that an auxiliary image (alpha) goes with an item, an "irot",
/// "imir" or "clap" that an item is rotated, mirrored or cropped.
void read_image_property(const Box& property, IsoItems& items) {
  Cursor in(property.payload);
  if (property.type == "ispe") {
    in.skip(4);  // version and flags
    const std::uint64_t width = in.read(4), height = in.read(4);
    // Two 32-bit factors cannot overflow the 64-bit product. The largest of all listed properties
    // is kept, whichever item it belongs to.
    if (!in.failed) items.largest_pixels = std::max(items.largest_pixels, width * height);
  } else if (property.type == "pixi") {
    in.skip(4);
    const std::uint64_t channels = in.read(1);
    // Once `deep` is true the short circuit stops reading, so the cursor stands still for the
    // remaining rounds; the answer can no longer change.
    for (std::uint64_t c = 0; c < channels && !in.failed; ++c) items.deep = items.deep || in.read(1) > 8;
  } else if (property.type == "av1C") {
    in.skip(2);                                           // marker, version, profile and level
    items.deep = items.deep || (in.read(1) & 0x40) != 0;  // high_bitdepth
  } else if (property.type == "auxC") {
    // The auxiliary type inside the box is not read, so another kind of auxiliary image, such as a
    // depth map, sets the flag too.
    items.alpha = true;
  } else if (property.type == "irot" || property.type == "imir" || property.type == "clap") {
    // Presence alone counts: a rotation by zero degrees sets the flag as well.
    items.transformed = true;
  }
}

}  // namespace

// Gives nothing when meta, iinf or iloc is absent or malformed. Without iprp or pitm the result
// still comes back, with the fields they would fill left at their defaults.
std::optional<IsoItems> scan_iso_items(std::span<const std::uint8_t> bytes) {
  std::vector<Box> top;
  boxes(bytes, top);  // a damaged box after meta leaves the boxes before it
  const Box* meta_box = find(top, "meta");
  if (meta_box == nullptr || meta_box->payload.size() < 4) return std::nullopt;
  std::vector<Box> meta;
  // The first 4 bytes of meta are its version and flags; the child boxes begin after them.
  if (!boxes(meta_box->payload.subspan(4), meta)) return std::nullopt;

  IsoItems items;
  std::unordered_map<std::uint32_t, std::string> types;
  std::unordered_map<std::uint32_t, Location> locations;
  if (const Box* iinf = find(meta, "iinf"); iinf == nullptr || !read_item_types(iinf->payload, types, items.items)) {
    return std::nullopt;
  }
  if (const Box* iloc = find(meta, "iloc"); iloc == nullptr || !read_locations(iloc->payload, locations)) {
    return std::nullopt;
  }
  for (const auto& [id, type] : types) {
    if (type != "Exif" && type != "mime") continue;
    const auto found = locations.find(id);
    if (found == locations.end()) continue;
    // Adds up the lengths that iloc declares, without looking at whether the file holds that many
    // bytes.
    for (const Extent& extent : found->second.extents) items.metadata_bytes += extent.length;
  }
  if (const Box* iprp = find(meta, "iprp")) {
    std::vector<Box> properties;
    if (boxes(iprp->payload, properties)) {
      if (const Box* ipco = find(properties, "ipco")) {
        std::vector<Box> list;
        // The result is ignored on purpose: properties ahead of a damaged one still count.
        boxes(ipco->payload, list);
        for (const Box& property : list) {
          items.largest_property = std::max<std::uint64_t>(items.largest_property, property.payload.size());
          read_image_property(property, items);
        }
      }
    }
  }
  if (const Box* pitm = find(meta, "pitm"); pitm != nullptr) {
    Cursor in(pitm->payload);
    const auto version = static_cast<unsigned>(in.read(1));
    in.skip(3);
    const auto primary = static_cast<std::uint32_t>(in.read(version == 0 ? 2 : 4));
    const auto type = types.find(primary);
    const auto location = locations.find(primary);
    // An unreadable pitm gives an id of 0 or a partial read, so `failed` is tested before the
    // lookup is believed.
    items.primary_hevc = !in.failed && type != types.end() && type->second == "hvc1";
    if (!in.failed && type != types.end() && type->second == "grid" && location != locations.end()) {
      const Box* idat = find(meta, "idat");
      if (auto descriptor = located_bytes(location->second, bytes, idat != nullptr ? idat->payload : Bytes{})) {
        items.primary_grid = read_grid(*descriptor);
        if (items.primary_grid) {
          // The assembled size counts beside that of the tiles: 16 tiles of 512 by 512 have 262144
          // pixels each, but a 2048 by 2048 grid has 4194304.
          items.largest_pixels =
              std::max(items.largest_pixels, std::uint64_t{items.primary_grid->width} * items.primary_grid->height);
        }
      }
    }
  }
  return items;
}

// Returns the first limit broken, or nothing when all hold. A value equal to its limit passes:
// 4096 items are accepted and 4097 are not.
std::optional<IntakeError> check_iso_items(const IsoItems& items, std::string_view format_name, std::uint32_t max_tiles,
                                           std::uint64_t max_pixels) {
  constexpr std::uint32_t max_items = 4096;
  constexpr std::uint64_t max_property = 16u << 20, max_metadata = 64u << 20;
  if (items.items > max_items) {
    return format_error(
        format_name, "the file has " + std::to_string(items.items) + " items, more than " + std::to_string(max_items));
  }
  if (items.largest_property > max_property) return format_error(format_name, "an item property is over 16 MB");
  if (items.metadata_bytes > max_metadata) return format_error(format_name, "the Exif and XMP data are over 64 MB");
  if (const auto& grid = items.primary_grid) {
    if (std::uint64_t{grid->rows} * grid->columns > max_tiles) {
      return format_error(format_name, "the grid has " + std::to_string(grid->rows * grid->columns) +
                                           " tiles, more than " + std::to_string(max_tiles));
    }
    // Widened before multiplying, since two 32-bit sides can exceed 32 bits: 65536 by 65536 would
    // come out as 0.
    if (std::uint64_t{grid->width} * grid->height > max_pixels) return too_large_error();
  }
  return std::nullopt;
}

}  // namespace hueloom
