// The answer a decoder child process writes on its pipe: the sampled image
// with its pixel list, bit for bit, or the error that ended the decode.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "utils/expected.hpp"

namespace hueloom {

using SampledResult = Expected<SampledImage, IntakeError>;

/// `result` as the bytes of an answer.
std::vector<std::uint8_t> encode_reply(const SampledResult& result);

/// The result that `bytes` hold, when they are one whole answer as
/// encode_reply() writes it; nothing for anything else (a child that was
/// stopped while it wrote, or bytes that are not an answer).
std::optional<SampledResult> decode_reply(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
