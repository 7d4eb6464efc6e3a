// The JSON form of the report: one object per input, for the json array
// and the jsonl lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/report/palette_record.hpp"

namespace hueloom {

/// `text` as a JSON string, quoted, with '"', '\\' and control characters
/// escaped; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

/// The input's object on one line, without a line feed:
/// {"input": ..., "colors": [{"hex", "rgb", "hsl", "lab", "dominance",
/// "name", "name_difference"}, ...], "elapsed_ms": ..., "seed": ...}, the
/// seed only when given; a failed input is {"input": ..., "error": ...}.
std::string json_object(const InputRecord& record, std::optional<std::uint64_t> seed);

}  // namespace hueloom
