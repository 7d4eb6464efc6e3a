// The run's inputs and their palettes in input order, made one at a time
// on the calling thread or, with -j above 1, by the intake window.
#pragma once

#include <memory>
#include <optional>

#include "hueloom/image_palette.hpp"
#include "main/cli/input_source.hpp"
#include "main/cli/intake_window.hpp"
#include "main/cli/progress_line.hpp"
#include "main/options/run_options.hpp"

namespace hueloom {

class OrderedOutcomes {
public:
  /// The outcomes of `source`'s inputs under `options`, counted in
  /// `counts` and shown by `progress` while the caller waits; a list error
  /// is shown without color sequences when `plain`. With options.jobs
  /// above 1 the window starts at once; a thread that cannot start ends
  /// the run.
  OrderedOutcomes(const RunOptions& options, InputSource& source, bool plain, ProgressCounts& counts,
                  ProgressLine& progress);

  /// The next input, checked for UTF-8, or std::nullopt after the last,
  /// without its intake: for the one-at-a-time run only. An unreadable
  /// list ends the run as a failed input does.
  std::optional<RunInput> read();

  /// The next input with its intake's result, or std::nullopt after the
  /// last. An unreadable list ends the run in its place, after the inputs
  /// before it.
  std::optional<FinishedInput> next();

  /// Counts one finished input that the caller made itself (after read()).
  void count(bool failed);

  /// The intake of one input with the run's options and memory budget; a
  /// refused list entry fails with its message and reads nothing. Called
  /// on several threads at once. Each job's share of the processors sets
  /// its thread's palette workers and whether it resamples on a thread of
  /// its own, so that -j adds jobs, not threads beyond the processors.
  Expected<ImagePalette, IntakeError> intake(const RunInput& input);

private:
  const RunOptions& options_;
  InputSource& source_;
  const bool plain_;
  ProgressCounts& counts_;
  ProgressLine& progress_;
  std::shared_ptr<MemoryBudget> budget_;
  unsigned processors_;                 ///< each job's share
  std::optional<IntakeWindow> window_;  // last: its threads end before the rest goes
};

}  // namespace hueloom
