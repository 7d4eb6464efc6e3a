// What a byte source does with the encoded bytes as they arrive: they are
// charged to the input's memory hold, and the first of them are shown to a
// check that may end the reading at once (data of no known format).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/image/memory_budget.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// The most leading bytes that the check waits for: more than any format's
/// signature and "ftyp" box needs.
inline constexpr std::size_t leading_bytes = 4096;

class ByteArrival {
public:
  /// A check of the first bytes (at most leading_bytes), `complete` when
  /// they are all there are or leading_bytes of them: true when they
  /// decide, false while it needs more, an error that ends the reading.
  using LeadingCheck = std::function<Expected<bool, IntakeError>(std::span<const std::uint8_t>, bool complete)>;

  /// Neither charges nor checks.
  ByteArrival() = default;
  /// Charges `hold` (when not null) and makes `check` (when not empty).
  ByteArrival(MemoryHold* hold, LeadingCheck check) : hold_(hold), check_(std::move(check)) {}

  /// Charges `bytes` about to be held.
  Expected<std::monostate, IntakeError> charge(std::uint64_t bytes) const {
    if (hold_ == nullptr) return std::monostate{};
    return hold_->take(bytes);
  }
  /// Gives back bytes charged but not kept.
  void give_back(std::uint64_t bytes) const {
    if (hold_ != nullptr) hold_->give_back(bytes);
  }

  /// Called with the bytes held so far, contiguous from the start (at least
  /// their first min(leading_bytes, size) bytes), whenever more have come,
  /// and whether they are all: makes the check until it decides.
  std::optional<IntakeError> arrived(std::span<const std::uint8_t> start, bool at_end) {
    if (decided_ || !check_) return std::nullopt;
    const bool complete = at_end || start.size() >= leading_bytes;
    auto decided = check_(start.first(std::min(start.size(), leading_bytes)), complete);
    if (!decided) {
      decided_ = true;
      return std::move(decided).error();
    }
    decided_ = *decided || complete;
    return std::nullopt;
  }

private:
  MemoryHold* hold_ = nullptr;
  LeadingCheck check_;
  bool decided_ = false;
};

}  // namespace hueloom
