// Decoding of the embedded color-name table and the nearest-name lookup.
#include "utils/color_name_table.hpp"
#include "utils/color_name_table_for_tests.hpp"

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

// nlohmann's reader takes each chunk of an indefinite-length string as a
// string of any length form and recurses once per chunk that is itself
// indefinite, so a long run of such nesting overflows the stack. RFC 8949
// allows only definite-length chunks. This walks the strings of the data
// (one string, or one map of strings, as far as the reader goes) the way
// the reader will, and finds a nested chunk before the reader sees it. It
// stops at the first item of any other kind, where the reader stops too.
class ChunkCheck {
public:
  explicit ChunkCheck(std::span<const std::uint8_t> cbor) : cbor_(cbor) {}

  bool nested_chunk() {
    if (cbor_.empty()) return false;
    if (const int major = cbor_[0] >> 5; major == 2 || major == 3) return skip_string(major);
    std::uint64_t pairs = 0;
    if (!header(5, pairs)) return false;
    const bool until_break = indefinite_;
    for (std::uint64_t items = 0; until_break || items / 2 < pairs; ++items) {
      if (until_break && at_ < cbor_.size() && cbor_[at_] == 0xFF) return false;
      if (at_ >= cbor_.size()) return false;
      const int major = cbor_[at_] >> 5;
      if (major != 2 && major != 3) return false;
      if (skip_string(major)) return true;
      if (failed_) return false;
    }
    return false;
  }

private:
  // Reads the head of an item of `major` type into `argument`; false for
  // another type, a reserved length form or a head cut short.
  bool header(int major, std::uint64_t& argument) {
    if (at_ >= cbor_.size() || cbor_[at_] >> 5 != major) return false;
    const int info = cbor_[at_++] & 0x1F;
    indefinite_ = info == 31;
    if (info < 24 || indefinite_) {
      argument = indefinite_ ? 0 : static_cast<std::uint64_t>(info);
      return true;
    }
    if (info > 27) return false;
    const std::size_t length = std::size_t{1} << (info - 24);
    if (cbor_.size() - at_ < length) return false;
    argument = 0;
    for (std::size_t i = 0; i < length; ++i) argument = argument << 8 | cbor_[at_++];
    return true;
  }

  // Skips a string item; true when it is of indefinite length and holds a
  // chunk of indefinite length. A chunk of another type or a string cut
  // short ends the walk (failed_): the reader refuses those itself.
  bool skip_string(int major) {
    std::uint64_t length = 0;
    if (!header(major, length)) return fail();
    if (!indefinite_) {
      skip(length);
      return false;
    }
    while (at_ < cbor_.size() && cbor_[at_] != 0xFF) {
      if (!header(major, length)) return fail();
      if (indefinite_) return true;
      skip(length);
      if (failed_) return false;
    }
    if (at_ == cbor_.size()) return fail();  // no break byte
    ++at_;
    return false;
  }

  // Skips `length` bytes, or fails when fewer are left.
  void skip(std::uint64_t length) {
    if (cbor_.size() - at_ < length) {
      fail();
      return;
    }
    at_ += static_cast<std::size_t>(length);
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  std::span<const std::uint8_t> cbor_;
  std::size_t at_ = 0;
  bool indefinite_ = false;
  bool failed_ = false;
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
  if (ChunkCheck(cbor).nested_chunk()) {
    return Unexpected{std::string("an indefinite-length string holds a chunk that is not of definite length")};
  }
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

int color_name_table_builds() {
  return builds.load();
}

}  // namespace hueloom
