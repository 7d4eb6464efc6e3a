// The CSV form of the report (RFC 4180): a header, then one row per color
// of every input, lines ended by CR LF.
#pragma once

#include <string>
#include <string_view>

#include "main/report/palette_record.hpp"

namespace hueloom {

/// "input,rank,hex,r,g,b,h,s,l,lab_l,lab_a,lab_b,dominance,name" and CR LF.
std::string csv_header();

/// One row per color of `record` (rank from 1, dominance a fraction), each
/// ended by CR LF; nothing for a failed input.
std::string csv_rows(const InputRecord& record);

/// `text` as a CSV field: quoted, with its quotes doubled, when it holds a
/// comma, a quote, a CR or a LF; otherwise as it is.
std::string csv_field(std::string_view text);

}  // namespace hueloom
