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
  out += ", \"name_difference\": " + c.name_difference + "}";
  return out;
}

}  // namespace

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
