// The machine formats of the report put together for a run: what to write
// before the first input, after each one and at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/report/palette_record.hpp"
#include "main/run_options.hpp"

namespace hueloom {

class MachineOutput {
public:
  /// The output of a run of `inputs` inputs (any number above 1 when they
  /// are not counted in advance) in `format`, which is one of the machine
  /// formats; `seed` is the run's seed, when given.
  MachineOutput(OutputFormat format, std::size_t inputs, std::optional<std::uint64_t> seed);

  /// The text before the first input: the CSV header; "" for the others.
  std::string start() const;

  /// The text to write now that `record` is done: its jsonl line, CSV rows
  /// or CSS rule; "" for the formats that are written whole by finish().
  std::string add(InputRecord record);

  /// The text at the end of the run: the json document, the GIMP palette
  /// or the SVG document; "" for the formats written input by input.
  std::string finish() const;

private:
  OutputFormat format_;
  std::size_t inputs_;
  std::optional<std::uint64_t> seed_;
  std::size_t added_ = 0;          ///< inputs so far, failed ones included
  std::vector<InputRecord> kept_;  ///< the records of the formats written whole
};

}  // namespace hueloom
