// Decoding of the embedded color-name table and the nearest-name lookup.
#include "utils/color_name_table.hpp"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "utils/color_name_data.hpp"

namespace hueloom {
namespace {

using json = nlohmann::json;

std::atomic<int> builds{0};

// Collects a flat CBOR map of text to text from the events of nlohmann's
// CBOR reader (the reader behind from_cbor). Any other item stops the
// reader at once. from_cbor itself would build a tree first and recurse once
// per open container, so a long run of nested arrays overflows the stack.
class NameMapReader {
public:
  std::map<std::string, std::string> pairs;
  std::string error;

  bool null() { return reject(); }
  bool boolean(bool) { return reject(); }
  bool number_integer(json::number_integer_t) { return reject(); }
  bool number_unsigned(json::number_unsigned_t) { return reject(); }
  bool number_float(json::number_float_t, const std::string&) { return reject(); }
  bool binary(json::binary_t&) { return reject(); }
  bool start_array(std::size_t) { return reject(); }
  bool end_array() { return reject(); }

  bool start_object(std::size_t) {
    if (in_map_) return reject();
    in_map_ = true;
    return true;
  }
  bool end_object() { return true; }
  bool key(std::string& key) {
    key_ = std::move(key);
    return true;
  }
  bool string(std::string& name) {
    if (!in_map_) return reject();
    pairs.insert_or_assign(std::move(key_), std::move(name));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

private:
  bool reject() {
    error = in_map_ ? "the name of color key \"" + key_ + "\" is not text" : "the color-name data is not a map";
    return false;
  }

  bool in_map_ = false;
  std::string key_;
};

}  // namespace

Expected<RGB, std::string> ColorNameTable::parse_key(std::string_view key) {
  std::string digits;
  for (char c : key) {
    if (c != '#') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // from_chars takes no "+" and, for an unsigned type, no "-"; it needs at
  // least one digit and reports numbers beyond 64 bits.
  const char* first = digits.data();
  const char* last = first + digits.size();
  if (first != last && *first == '+') ++first;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, 16);
  if (ec == std::errc::result_out_of_range) {
    return Unexpected{"color key \"" + std::string(key) + "\" does not fit in 64 bits"};
  }
  if (ec != std::errc{} || end != last) {
    return Unexpected{"color key \"" + std::string(key) + "\" is not a hexadecimal number"};
  }
  return RGB{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
             static_cast<std::uint8_t>(value)};
}

Expected<ColorNameTable, std::string> ColorNameTable::decode(std::span<const std::uint8_t> cbor) {
  // 1. Read the map; strict mode rejects bytes after the item.
  NameMapReader reader;
  if (!json::sax_parse(cbor.begin(), cbor.end(), &reader, json::input_format_t::cbor, /*strict=*/true)) {
    return Unexpected{std::move(reader.error)};
  }
  if (reader.pairs.empty()) return Unexpected{std::string("the color-name data holds no names")};

  // 2. and 3. Colors and names in the map's order, so position i of both
  // lists comes from the same pair.
  ColorNameTable table;
  table.colors.reserve(reader.pairs.size());
  table.names.reserve(reader.pairs.size());
  for (const auto& [key, name] : reader.pairs) {
    HUELOOM_TRY(rgb, parse_key(key));
    table.colors.push_back(LAB::from_rgb(rgb));
  }
  for (auto& [key, name] : reader.pairs) table.names.push_back(std::move(name));
  return table;
}

ColorNameTable ColorNameTable::decode_or_die(std::span<const std::uint8_t> cbor) {
  auto table = decode(cbor);
  if (!table) {
    std::fprintf(stderr, "hueloom: internal error: embedded color-name table: %s\n", table.error().c_str());
    std::abort();
  }
  return std::move(table).value();
}

const ColorNameTable& ColorNameTable::get() {
  // A function-local static: built on the first call, exactly once, with
  // concurrent first callers waiting until it is done.
  static const ColorNameTable table = [] {
    builds.fetch_add(1);
    return decode_or_die(embedded_color_names());
  }();
  return table;
}

const std::string& ColorNameTable::nearest_name(const LAB& color) {
  const ColorNameTable& table = get();
  return table.names[color.nearest(table.colors).index];
}

int ColorNameTable::build_count() { return builds.load(); }

}  // namespace hueloom
