// Fetching an http:// or https:// URL into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/source/byte_arrival.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// Largest response body the tool reads into memory.
inline constexpr std::size_t max_body_bytes = 512u << 20;

/// GETs `url` and returns the whole body, whatever the status code. Getting
/// the response (connect, request, headers) and each wait for body data
/// may take 30 seconds; the body may have max_body_bytes. A transfer slower
/// than 1,000 bytes per second for 30 seconds is abandoned. Every limit
/// that passes fails with "operation timed out": as "error sending request"
/// before the final response's headers are complete, as "error decoding
/// response body" after. The body is charged to `arrival` as it arrives,
/// and its check sees the first bytes as soon as they have come: its error
/// ends the transfer at once, as does a charge that fails.
Expected<std::vector<std::uint8_t>, IntakeError> fetch_url(const std::string& url, ByteArrival arrival = {});

}  // namespace hueloom
