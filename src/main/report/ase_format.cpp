// Adobe Swatch Exchange 1.0: big-endian, "ASEF", the version 1.0, the
// number of blocks, then the blocks, each its type, the length of what
// follows and that; names are UTF-16 with their count of code units, the
// terminating zero included.
#include <cstdint>
#include <cstring>

#include <utf8proc.h>

#include "main/report/report.hpp"

namespace hueloom {
namespace {

constexpr std::uint16_t group_start = 0xC001;
constexpr std::uint16_t group_end = 0xC002;
constexpr std::uint16_t color_entry = 0x0001;
constexpr std::uint16_t global_color = 0;
// A name's count of code units is 16 bits wide, its zero included.
constexpr std::size_t longest_name = 0xFFFE;

void put_u16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void put_u32(std::string& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
  put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

void put_float(std::string& out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  put_u32(out, bits);
}

// `text`, made printable_text(), as UTF-16 code units, cut at a whole
// character so that it stays within longest_name.
std::u16string utf16_name(std::string_view text) {
  const std::string printable = printable_text(text);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(printable.data());
  std::u16string units;
  std::size_t i = 0;
  while (i < printable.size()) {
    utf8proc_int32_t c = 0;
    // printable_text() leaves valid UTF-8 only.
    i += static_cast<std::size_t>(utf8proc_iterate(bytes + i, static_cast<utf8proc_ssize_t>(printable.size() - i), &c));
    const std::size_t size = c >= 0x10000 ? 2 : 1;
    if (units.size() + size > longest_name) break;
    if (size == 2) {
      const auto offset = static_cast<std::uint32_t>(c - 0x10000);
      units += static_cast<char16_t>(0xD800 + (offset >> 10));
      units += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
  }
  return units;
}

void put_name(std::string& out, std::string_view text) {
  const std::u16string units = utf16_name(text);
  put_u16(out, static_cast<std::uint16_t>(units.size() + 1));
  for (const char16_t unit : units) put_u16(out, unit);
  put_u16(out, 0);
}

void put_block(std::string& out, std::uint16_t type, const std::string& content) {
  put_u16(out, type);
  put_u32(out, static_cast<std::uint32_t>(content.size()));
  out += content;
}

std::string color_block(const ColorRecord& color, bool named) {
  std::string content;
  put_name(content, named ? color.name : color.hex);
  content += "RGB ";
  for (const std::uint8_t channel : {color.r, color.g, color.b}) put_float(content, channel / 255.0f);
  put_u16(content, global_color);
  return content;
}

}  // namespace

std::string ase_swatches(std::span<const InputRecord> records, bool named) {
  std::string blocks;
  std::uint32_t count = 0;
  for (const InputRecord& record : records) {
    if (record.error) continue;
    std::string name;
    put_name(name, record.input);
    put_block(blocks, group_start, name);
    for (const ColorRecord& color : record.colors) put_block(blocks, color_entry, color_block(color, named));
    put_block(blocks, group_end, {});
    count += static_cast<std::uint32_t>(record.colors.size() + 2);
  }
  std::string out = "ASEF";
  put_u16(out, 1);
  put_u16(out, 0);
  put_u32(out, count);
  return out + blocks;
}

}  // namespace hueloom
