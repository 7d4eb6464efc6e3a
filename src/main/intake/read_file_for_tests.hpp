// Whole-file reads with a bound of the caller's: for the tests, which
// cannot feed max_file_bytes to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "main/intake/read_file.hpp"

namespace hueloom {

/// read_all() with `limit` in place of max_file_bytes.
Expected<std::vector<std::uint8_t>, IntakeError> read_all(const OpenFile& file, std::size_t limit);

}  // namespace hueloom
