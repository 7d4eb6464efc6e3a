// The tool's side of a decoder child process: it starts the child, hands it
// the encoded bytes, waits for its answer within the time limit and reaps it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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
/// `owned`, when given, is the vector that holds `bytes`: it is freed once
/// the child has its copy, so that the encoded bytes are held once while
/// the child decodes.
SampledResult decode_in_child(std::span<const std::uint8_t> bytes, ImageFormat format, const DecodeLimits& limits,
                              bool to_srgb, std::vector<std::uint8_t>* owned = nullptr);

/// The memory a child that decodes `bytes` as `format` is given, at most
/// `room`: its limit (DecodeLimits::max_memory, which its kernel limit is
/// set to), taken from the run's budget while it runs. It is what the
/// header declares the decode needs, read by the tool's own parsers: the
/// pixels of the largest image item (HEIF, AVIF) or of the codestream's
/// size header (JPEG XL), at the bytes a pixel the format's decoder charges
/// with what its library keeps, beside the encoded bytes, the child's
/// working room and the stacks of `threads` library threads (0: one a
/// processor; at most max_decoder_threads). An SVG, drawn at the sampled size, is given its bytes and
/// 256 MiB for the document; a header that cannot be read, all of `room`.
std::uint64_t child_share(std::span<const std::uint8_t> bytes, ImageFormat format, std::uint32_t threads,
                          std::uint64_t room);

}  // namespace hueloom
