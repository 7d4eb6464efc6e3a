// The answer a decoder child process writes on its pipe: the sampled image
// with its pixel list, bit for bit, or the error that ended the decode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/resample/sampled_image.hpp"
#include "utils/expected.hpp"

namespace hueloom {

using SampledResult = Expected<SampledImage, IntakeError>;

/// An answer in the order of its bytes: small pieces of its own, and the
/// image's samples and the pixel list's floats where they are, so that the
/// child writes them without a copy.
struct ReplyParts {
  std::array<std::vector<std::uint8_t>, 3> pieces;
  std::span<const std::uint8_t> image, pixels;

  std::array<std::span<const std::uint8_t>, 5> in_order() const {
    return {pieces[0], image, pieces[1], pixels, pieces[2]};
  }
};

/// The parts of `result`'s answer; they point into `result`.
ReplyParts reply_parts(const SampledResult& result);

/// `result` as the bytes of an answer: its parts, joined.
std::vector<std::uint8_t> encode_reply(const SampledResult& result);

/// The result that `bytes` hold, when they are one whole answer as
/// encode_reply() writes it; nothing for anything else (a child that was
/// stopped while it wrote, or bytes that are not an answer).
std::optional<SampledResult> decode_reply(std::span<const std::uint8_t> bytes);

}  // namespace hueloom
