// Fetching an http:// or https:// URL into memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/expected.hpp"
#include "main/intake/image/intake_error.hpp"

namespace hueloom {

/// Largest response body the tool reads into memory.
inline constexpr std::size_t max_body_bytes = 512u << 20;

struct FetchLimits {
  /// Limit on obtaining the response (connect, request, headers).
  std::chrono::milliseconds response_timeout{30'000};
  /// Limit on each wait for body data.
  std::chrono::milliseconds read_timeout{30'000};
  std::size_t max_body = max_body_bytes;
};

/// GETs `url` and returns the whole body, whatever the status code.
Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string& url, const FetchLimits& limits = {});

}  // namespace hueloom
