// The GIMP palette form of the report.
#pragma once

#include <span>
#include <string>

#include "main/report/palette_record.hpp"

namespace hueloom {

/// One GIMP palette for the run: "GIMP Palette", "Name: " and the inputs
/// joined by ", ", "Columns: " and the largest palette's size, then for
/// each input a comment line "# <input>" and one "R G B<TAB>name" line per
/// color (each channel right-aligned in 3 places, as GIMP writes them).
/// Failed inputs are left out; line breaks in an input become spaces.
std::string gpl_palette(std::span<const InputRecord> records);

}  // namespace hueloom
