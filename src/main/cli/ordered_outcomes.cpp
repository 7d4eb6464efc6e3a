/*
 * Turns each input into a palette or an error and hands the results out in input order. With one
 * job, the calling thread reads an input, makes its palette and counts it before the next read.
 * With more, a window of threads runs the same two steps, checked_next() and intake(), and next()
 * only collects. List errors end the run through stop_run(), while a failed intake is returned as
 * a value for the caller to judge.
 */
#include "main/cli/ordered_outcomes.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "hueloom/image_palette.hpp"
#include "main/cli/command_line.hpp"
#include "main/cli/run_messages.hpp"
#include "main/report/report.hpp"
#include "main/term/output.hpp"
#include "main/term/output_file.hpp"

namespace hueloom {
namespace {

// The next input of `source` checked for UTF-8, std::nullopt after the
// last, or the line that ends the run.
Expected<std::optional<RunInput>, std::string> checked_next(InputSource& source, bool plain) {
  auto input = source.next();
  if (!input) return Unexpected{failure_line(input.error(), plain)};
  if (*input && !is_valid_utf8((*input)->text)) return Unexpected{std::string("unexpected invalid UTF-8 code point")};
  // A list entry that is the -o file ends the run before it is read.
  if (*input) {
    if (auto conflict = output_file_conflict((*input)->text)) return Unexpected{std::move(*conflict)};
  }
  return std::move(input).value();
}

// The processors that each of `jobs` jobs may count on, rounded up (so
// that the processors are all in use), at least 1.
unsigned share_of_processors(unsigned jobs) {
  const unsigned each = std::max(1u, jobs);
  // Adding each - 1 before dividing rounds up: 8 processors for 3 jobs give (8 + 2) / 3 = 3.
  return std::max(1u, (available_processors() + each - 1) / each);
}

}  // namespace

Expected<ImagePalette, IntakeError> OrderedOutcomes::intake(const RunInput& input) {
  if (input.refused) return Unexpected{IntakeError{*input.refused}};
  Options asked;
  asked.count = input.count;
  asked.seed = options_.seed;
  asked.alpha_threshold = options_.alpha_threshold;
  asked.controls = options_.controls;
  asked.srgb = options_.srgb;
  asked.thumbnail_side = find_output_format(options_.format)->thumbnail_side;
  asked.processors = processors_;
  asked.limits.max_pixels = options_.max_pixels;
  asked.limits.max_memory = options_.max_memory;
  asked.limits.max_seconds = options_.max_time;
  // Every intake draws on the same budget, so the memory limit covers parallel jobs together.
  asked.limits.shared_budget = budget_;
  try {
    return palette_of(input.text, asked);
  } catch (const Error& error) {
    return Unexpected{IntakeError{error.what()}};
  }
}

OrderedOutcomes::OrderedOutcomes(const RunOptions& options, InputSource& source, bool plain, ProgressCounts& counts,
                                 ProgressLine& progress)
    : options_(options),
      source_(source),
      plain_(plain),
      counts_(counts),
      progress_(progress),
      budget_(shared_memory_budget(options.max_memory)),
      processors_(share_of_processors(options.jobs)) {
  // With a list the total stays unknown until the end of the input is reached.
  if (!source.has_list()) counts.total = options.input.size();
  if (options.jobs <= 1) return;
  try {
    // The threads may call intake() at once, so budget_ and processors_ must already be set here.
    window_.emplace([this] { return checked_next(source_, plain_); },
                    [this](const RunInput& input) { return intake(input); }, options.jobs, counts);
  } catch (const std::system_error& error) {
    stop_run(std::string("failed to spawn thread: ") + error.what());
  }
}

std::optional<RunInput> OrderedOutcomes::read() {
  auto input = checked_next(source_, plain_);
  if (!input) stop_run(input.error());
  // Each input read before was counted by now, so done equals the total; this needs count() called
  // between reads.
  if (!*input) counts_.total = counts_.done.load();
  return std::move(input).value();
}

std::optional<FinishedInput> OrderedOutcomes::next() {
  if (window_) {
    auto finished = window_->next([this] { progress_.tick(); });
    if (!finished) stop_run(finished.error());
    return std::move(finished).value();
  }
  auto input = read();
  if (!input) return std::nullopt;
  auto result = intake(*input);
  // Only inputs made here are counted; the window counts its own, and a second count would double
  // them.
  count(!result);
  return FinishedInput{std::move(*input), std::move(result)};
}

void OrderedOutcomes::count(bool failed) {
  counts_.failed += failed ? 1 : 0;
  counts_.done += 1;
}

}  // namespace hueloom
