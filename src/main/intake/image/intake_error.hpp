// The failure value of image intake and the texts of its failures: every
// message that intake itself writes (the HTTP client's and the file
// system's come from them) is made here.
#pragma once

#include <string>
#include <string_view>

namespace hueloom {

/// Which step of intake failed, for the library's error classes.
enum class IntakeFailure {
  decode,      ///< the bytes are not an image of a format known, or not a sound one
  unreadable,  ///< the file system or standard input
  fetch,       ///< the HTTP client
  too_large,   ///< over a limit, or out of memory
  no_pixels,   ///< every pixel was left out before clustering
};

/// The error of whichever component failed (HTTP client, file system or
/// image decoder); `message` is its complete text, shown to the user after
/// "Problem creating palette: ".
struct IntakeError {
  std::string message;
  IntakeFailure kind = IntakeFailure::decode;
};

/// "Format error decoding <Name>: <detail>", or without ": <detail>" when
/// the detail is empty. Control characters in the detail are replaced, so a
/// message never carries terminal sequences taken from the input.
IntakeError format_error(std::string_view format_name, std::string_view detail);

/// "The decoder for <Name> does not support <feature>".
IntakeError unsupported_feature(std::string_view format_name, std::string_view feature);

/// "Image is too large": over the pixel bound or the memory budget.
IntakeError too_large_error();

/// "Insufficient memory": an allocation failed.
IntakeError insufficient_memory_error();

/// "Decoding <Name> took longer than the time limit of <seconds> s
/// (--max-time)": the child process that decoded it was stopped.
IntakeError time_limit_error(std::string_view format_name, unsigned seconds);

/// "Cannot start the decoder process: <reason>".
IntakeError child_start_error(std::string_view reason);

/// "The image has no pixels to sample": the image, or its resampled form,
/// has a side of length 0.
IntakeError no_pixels_error();

/// "Every pixel is below the alpha threshold": no pixel was left to cluster.
IntakeError all_transparent_error();

/// "Every pixel left is within a color of --exclude": no pixel was left to
/// cluster.
IntakeError all_excluded_error();

/// "Every pixel left is background (--background)": no pixel was left to
/// cluster.
IntakeError all_background_error();

/// "The image format could not be determined".
IntakeError undetermined_format_error();

/// "The file extension `.<extension>` was not recognized as an image
/// format", the extension quoted.
IntakeError unrecognized_extension_error(std::string_view extension);

}  // namespace hueloom
