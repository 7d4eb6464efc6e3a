// The palette report: the table of normal mode and the bare lines of quiet
// mode.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "hueloom/palette.hpp"
#include "main/report/table.hpp"
#include "main/run_options.hpp"

namespace hueloom {

/// Writes the table to standard output and flushes it, unstyled when
/// options.color is never. Stops the run with
/// "Cannot print table to standard output : " and the error when a write
/// fails. An output file takes the table instead, as write_stdout() does.
void print_palette_table(std::span<const PaletteEntry> palette, const RunOptions& options);

/// Writes one colon-separated line per entry to standard output. Stops the
/// run with a message naming standard output when a write fails.
void print_palette_lines(std::span<const PaletteEntry> palette, const RunOptions& options);

/// The table (render_table): the swatch column (none when options.color is
/// never), then name, hex, rgb, hsl, lab and dominance with "%", as the
/// switches select them. An empty palette gives "\n".
std::string render_palette_table(std::span<const PaletteEntry> palette, const RunOptions& options,
                                 const std::optional<TableStyle>& style);

/// The bare lines: hex, rgb, hsl, lab, dominance (no "%"), name, as the
/// switches select them, joined by ":".
std::string render_palette_lines(std::span<const PaletteEntry> palette, const RunOptions& options);

/// The style of this process's standard output, decided once: none unless
/// it is a terminal with a known description; none for an output file.
const std::optional<TableStyle>& stdout_table_style();

}  // namespace hueloom
