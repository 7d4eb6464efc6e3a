// The tool's side of a decoder child process: it starts the child, hands it
// the encoded bytes, waits for its answer within the time limit and reaps it.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/decode/formats.hpp"
#include "main/intake/image/decode_limits.hpp"
#include "main/intake/sandbox/reply_wire.hpp"

namespace hueloom {

/// Decodes `bytes` as `format` in a child process (decoder_child.hpp)
/// within `limits`, converting to sRGB with `to_srgb`: the sampled image
/// bit for bit as decode_sampled() makes it in process, or its error. A
/// child past limits.max_seconds is killed (time_limit_error()); a child
/// that dies of a signal fails with "Format error decoding <Name>: the
/// decoder stopped (<signal name>)", or "Insufficient memory" when its
/// library says an allocation failed. The child's standard error is read
/// and shown only as the detail of a child that ended without an answer.
SampledResult decode_in_child(std::span<const std::uint8_t> bytes, ImageFormat format, const DecodeLimits& limits,
                              bool to_srgb);

}  // namespace hueloom
