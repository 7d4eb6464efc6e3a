// What the tool asks of a decoder child process, passed on its command line:
// the tool's own executable started in its hidden mode.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

#include "main/intake/decode/formats.hpp"
#include "main/intake/image/decode_limits.hpp"

namespace hueloom {

/// The first argument that starts an executable as a decoder child. It is
/// no option of the command line, and shown in no help.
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
