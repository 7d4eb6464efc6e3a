// What the tool asks of a decoder child process, passed on its command line
// to the decoder program.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "main/intake/decode/formats.hpp"
#include "main/intake/image/decode_limits.hpp"

namespace hueloom {

/// The decoder program's file name, installed in libexec/hueloom/.
inline constexpr const char* decoder_program_name = "hueloom-decoder";

/// The first argument of a decoder child's command line, which tells a
/// start by the tool from any other.
inline constexpr const char* decoder_child_argument = "--hueloom-decoder-child";

/// The child's descriptors: the encoded bytes (a sealed memory file) and
/// the pipe of its answer. Standard error is the pipe of the libraries'
/// messages.
inline constexpr int child_input_fd = 3;
inline constexpr int child_reply_fd = 4;

struct ChildRequest {
  ImageFormat format = ImageFormat::Png;
  DecodeLimits limits;
  bool to_srgb = false;
  pid_t parent = 0;  ///< the process that started the child

  /// The arguments after the executable's name.
  std::vector<std::string> arguments() const;
  /// The request of a child's argv; nothing when it is not one.
  static std::optional<ChildRequest> parse(int argc, char** argv);
};

}  // namespace hueloom
