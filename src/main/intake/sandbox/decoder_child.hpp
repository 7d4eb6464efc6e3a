// The decoder child process: the decoder program (hueloom-decoder) decodes
// one input of a format whose library runs there, confined, and writes the
// sampled image on a pipe.
#pragma once

#include <cstdint>
#include <span>

#include "main/intake/decode/formats.hpp"
#include "main/intake/resample/resampling_sink.hpp"
#include "main/intake/sandbox/reply_wire.hpp"

namespace hueloom {

/// The resampler, the pixel list and the answer (about 10 MB at 512
/// pixels a side), the threads' stacks and what the libraries map as they
/// start to work: the least room a child gets beside its input, whatever
/// the budget.
inline constexpr std::uint64_t child_working_room = 64ull << 20;

/// The decoder child: loads the format's library, sets its limits, installs
/// the system-call filter and the Landlock rules, then decodes the memory
/// file on descriptor 3 into a ResamplingSink and writes the answer on
/// descriptor 4 (reply_wire.hpp). Does not return when it has answered.
int run_decoder_child(int argc, char** argv);

/// Decodes `bytes` as `format` into `sink` and takes its result: what the
/// child runs, and the in-process path of the other formats.
SampledResult decode_sampled(std::span<const std::uint8_t> bytes, ImageFormat format, ResamplingSink& sink);

/// The address space a child may map: what it maps once its library is
/// loaded (`mapped`) and the memory budget, which its encoded bytes, its
/// frames and its library's buffers share, or at least the encoded bytes
/// and room for the resampler, the pixel list, the answer and the threads'
/// stacks.
std::uint64_t child_address_space(std::uint64_t mapped, std::uint64_t input_bytes, const DecodeLimits& limits);

}  // namespace hueloom
