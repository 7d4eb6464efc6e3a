// How often the color-name table has been built: for the tests that check
// that it is built once, on first use, however many threads ask at once.
#pragma once

namespace hueloom {

/// How often this process has built ColorNameTable::get()'s table: 0 before
/// its first use, 1 afterwards.
int color_name_table_builds();

}  // namespace hueloom
