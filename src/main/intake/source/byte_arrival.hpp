// What a byte source does with the encoded bytes as they arrive: they are
// charged to the input's memory hold, and the first of them are shown to a
// check that may end the reading at once (data of no known format).
#pragma once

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

/// Bytes that the leading-bytes check is given: enough for every format's
/// signature and the "ftyp" box of an ISO base media file.
inline constexpr std::size_t leading_bytes = 4096;

class ByteArrival {
public:
  /// A check of the first leading_bytes bytes (all of them when there are
  /// fewer): an error ends the reading with it.
  using LeadingCheck = std::function<std::optional<IntakeError>(std::span<const std::uint8_t>)>;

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
  /// their first min(leading_bytes, size) bytes), and whether they are
  /// all: makes the check once there are leading_bytes of them or the end
  /// has come, and only once.
  std::optional<IntakeError> arrived(std::span<const std::uint8_t> start, bool at_end) {
    if (checked_ || !check_ || (!at_end && start.size() < leading_bytes)) return std::nullopt;
    checked_ = true;
    return check_(start.first(std::min(start.size(), leading_bytes)));
  }

private:
  MemoryHold* hold_ = nullptr;
  LeadingCheck check_;
  bool checked_ = false;
};

}  // namespace hueloom
