/*
 * Builds the JSON report by joining text, which fixes the order of the keys and keeps each input's
 * object on one line. Strings go through json_string(), but members such as h, lab_l and dominance
 * are text already and go in unquoted, so they must hold valid JSON values. json_document() wraps
 * the json_object() texts in an array.
 */
#include <nlohmann/json.hpp>

#include "main/report/report.hpp"

namespace hueloom {
namespace {

std::string json_color(const ColorRecord& c) {
  std::string out = "{\"hex\": " + json_string(c.hex);
  out += ", \"rgb\": [" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + "]";
  out += ", \"hsl\": [" + c.h + ", " + c.s + ", " + c.l + "]";
  out += ", \"lab\": [" + c.lab_l + ", " + c.lab_a + ", " + c.lab_b + "]";
  out += ", \"dominance\": " + c.dominance;
  out += ", \"name\": " + json_string(c.name);
  out += ", \"name_difference\": " + c.name_difference;
  out += ", \"contrast_white\": " + c.contrast_white + ", \"contrast_black\": " + c.contrast_black;
  out += ", \"text_color\": " + json_string(c.text_color) + "}";
  return out;
}

void append_escape(std::string& out, unsigned code_point) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code_point >> shift) & 0xF];
}

// `json`, a JSON text in UTF-8, with DEL, the C1 controls, U+FFFE and
// U+FFFF escaped too, which JSON allows raw: a terminal takes DEL and C1
// controls (U+009B begins a sequence) as commands. In UTF-8 the bytes C2
// and EF only ever begin a character, so they are found byte by byte.
std::string with_del_and_c1_escaped(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto byte = static_cast<unsigned char>(json[i]);
    // Past the end this yields 0, which matches none of the ranges below, so a sequence cut short
    // is copied as it is.
    const auto next = [&](std::size_t k) { return i + k < json.size() ? static_cast<unsigned char>(json[i + k]) : 0; };
    if (byte == 0x7F) {
      append_escape(out, 0x7F);
    } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      // After C2 the second byte equals the code point: C2 9B is U+009B. The extra step of i skips
      // that byte, which would otherwise be copied raw after its escape.
      append_escape(out, next(1));
      i += 1;
    } else if (byte == 0xEF && next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF)) {
      append_escape(out, next(2) == 0xBE ? 0xFFFE : 0xFFFF);
      i += 2;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

std::string json_string(std::string_view text) {
  // The third argument leaves non-ASCII characters as UTF-8. The replace handler is needed because
  // the default one throws on invalid UTF-8, which an input's name may contain.
  return with_del_and_c1_escaped(
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string json_object(const InputRecord& record, std::optional<std::uint64_t> seed) {
  std::string out = "{\"input\": " + json_string(record.input);
  if (record.error) return out + ", \"error\": " + json_string(*record.error) + "}";
  out += ", \"colors\": [";
  for (std::size_t i = 0; i < record.colors.size(); ++i) {
    if (i > 0) out += ", ";
    out += json_color(record.colors[i]);
  }
  out += "], \"elapsed_ms\": " + std::to_string(record.elapsed_ms);
  // The key is absent without srgb, and null when srgb is set but no profile is known.
  if (record.srgb) out += ", \"profile\": " + (record.profile ? json_string(*record.profile) : "null");
  if (seed) out += ", \"seed\": " + std::to_string(*seed);
  return out + "}";
}

std::string json_document(std::span<const InputRecord> records, std::optional<std::uint64_t> seed) {
  if (records.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    out += "  " + json_object(records[i], seed);
    out += i + 1 < records.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

}  // namespace hueloom
