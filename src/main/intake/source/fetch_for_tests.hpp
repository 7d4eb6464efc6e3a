// Fetching with limits of the caller's: for the tests, which cannot wait
// for the tool's timeouts nor send a body of max_body_bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/intake/source/fetch.hpp"

namespace hueloom {

struct FetchLimits {
  /// Limit on obtaining the response (connect, request, headers).
  std::chrono::milliseconds response_timeout{30'000};
  /// Limit on each wait for body data.
  std::chrono::milliseconds read_timeout{30'000};
  std::size_t max_body = max_body_bytes;
  /// A transfer slower than `low_speed_bytes` per second for
  /// `low_speed_time` is abandoned.
  long low_speed_bytes = 1'000;
  std::chrono::seconds low_speed_time{30};
};

/// fetch_url() within `limits`; FetchLimits{} are the tool's own.
Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string& url, const FetchLimits& limits,
                                                           ByteArrival arrival = {});

}  // namespace hueloom
