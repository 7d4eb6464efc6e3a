// The parsed command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hueloom {

struct RunOptions {
  std::vector<std::string> input;   ///< file paths or URLs, in command-line order
  std::vector<std::uint8_t> count;  ///< palette size per input, at least as long as input
  bool quiet = false;               ///< bare lines only
  bool hex = false;                 ///< hex column (on unless only rgb/hsl/lab were asked for)
  bool rgb = false;                 ///< rgb column
  bool hsl = false;                 ///< hsl column
  bool lab = false;                 ///< lab column
  bool dominance = false;           ///< dominance column
  bool name = false;                ///< nearest-name column

  // Reproducibility and machine-readable output.
  std::optional<std::uint64_t> seed;  ///< the seed of every input's draws, when given
};

}  // namespace hueloom
