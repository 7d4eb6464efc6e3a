// The CSS form of the report: one rule of custom properties per input.
#pragma once

#include <cstddef>
#include <string>

#include "main/report/palette_record.hpp"

namespace hueloom {

/// A comment naming the input, then ":root { --hueloom-<i>: <hex>; ... }"
/// on separate lines, colors counted from 1. `position` is the input's
/// place counted from 1 when the run has several inputs, which makes the
/// names --hueloom-<position>-<i>, or 0. Nothing for a failed input.
std::string css_rule(const InputRecord& record, std::size_t position);

}  // namespace hueloom
