/*
 * Assembles one run's output: start() first, add() once per input in order, then finish(). Text
 * for jsonl, csv and css leaves add() at once, while records of the other formats collect in kept_
 * until finish() renders them together, so memory use grows with the number of inputs.
 */
#include "main/report/machine_output.hpp"

#include <utility>

#include "main/report/css_format.hpp"
#include "main/report/csv_format.hpp"
#include "main/report/gpl_format.hpp"
#include "main/report/json_format.hpp"
#include "main/report/svg_format.hpp"

namespace hueloom {

MachineOutput::MachineOutput(OutputFormat format, std::size_t inputs, std::optional<std::uint64_t> seed)
    : format_(format), inputs_(inputs), seed_(seed) {}

std::string MachineOutput::start() const {
  return format_ == OutputFormat::csv ? csv_header() : std::string();
}

std::string MachineOutput::add(InputRecord record) {
  ++added_;
  switch (format_) {
    case OutputFormat::jsonl: return json_object(record, seed_) + "\n";
    case OutputFormat::csv: return csv_rows(record);
    // added_ is already incremented, so positions count from 1; a single input passes 0 and gets
    // names without a position.
    case OutputFormat::css: return css_rule(record, inputs_ > 1 ? added_ : 0);
    default: kept_.push_back(std::move(record)); return {};
  }
}

std::string MachineOutput::finish() const {
  if (format_ == OutputFormat::gpl) return gpl_palette(kept_);
  if (format_ == OutputFormat::svg) return svg_document(kept_);
  // The formats written by add() have nothing left to write.
  if (format_ != OutputFormat::json) return {};
  if (kept_.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    out += "  " + json_object(kept_[i], seed_);
    out += i + 1 < kept_.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

}  // namespace hueloom
