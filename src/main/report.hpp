// The palette report: the table of normal mode and the bare lines of quiet
// mode.
#pragma once

#include <span>

#include "hueloom/palette.hpp"
#include "main/run_options.hpp"

namespace hueloom {

/// Writes the table to standard output and flushes it.
void print_palette_table(std::span<const PaletteEntry> palette, const RunOptions& options);

/// Writes one colon-separated line per entry to standard output.
void print_palette_lines(std::span<const PaletteEntry> palette, const RunOptions& options);

}  // namespace hueloom
