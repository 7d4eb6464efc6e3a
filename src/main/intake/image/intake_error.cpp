// The texts of intake's failures.
#include "main/intake/image/intake_error.hpp"

#include "utils/quoted.hpp"

namespace hueloom {

IntakeError format_error(std::string_view format_name, std::string_view detail) {
  std::string message = "Format error decoding ";
  message += format_name;
  if (!detail.empty()) {
    message += ": ";
    for (char c : detail) {
      // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative,
      // compare below 0x20 and be replaced too. An ESC before "[0m" comes out as "?[0m", and
      // newlines and tabs also become "?".
      const auto u = static_cast<unsigned char>(c);
      message += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
  }
  // No kind is given, so it stays at the default, IntakeFailure::decode.
  return IntakeError{message};
}

IntakeError unsupported_feature(std::string_view format_name, std::string_view feature) {
  std::string message = "The decoder for ";
  message += format_name;
  message += " does not support ";
  message += feature;
  return IntakeError{message};
}

IntakeError too_large_error() {
  return IntakeError{"Image is too large", IntakeFailure::too_large};
}

IntakeError insufficient_memory_error() {
  // Shares its kind with too_large_error(), so callers can tell the two apart only by the message.
  return IntakeError{"Insufficient memory", IntakeFailure::too_large};
}

IntakeError time_limit_error(std::string_view format_name, unsigned seconds) {
  std::string message = "Decoding ";
  message += format_name;
  message += " took longer than the time limit of " + std::to_string(seconds) + " s (--max-time)";
  return IntakeError{message};
}

IntakeError child_start_error(std::string_view reason) {
  // The view is copied into a string because operator+ may not accept a string_view beside a
  // string.
  return IntakeError{"Cannot start the decoder process: " + std::string(reason)};
}

IntakeError no_pixels_error() {
  // Keeps the decode kind: here the image has a side of 0, whereas no_pixels marks images whose
  // pixels were all left out, as in the three errors that follow.
  return IntakeError{"The image has no pixels to sample"};
}

IntakeError all_transparent_error() {
  return IntakeError{"Every pixel is below the alpha threshold", IntakeFailure::no_pixels};
}

IntakeError all_excluded_error() {
  return IntakeError{"Every pixel left is within a color of --exclude", IntakeFailure::no_pixels};
}

IntakeError all_background_error() {
  return IntakeError{"Every pixel left is background (--background)", IntakeFailure::no_pixels};
}

IntakeError undetermined_format_error() {
  return IntakeError{"The image format could not be determined"};
}

IntakeError unrecognized_extension_error(std::string_view extension) {
  return IntakeError{"The file extension `." + quoted(extension) + "` was not recognized as an image format"};
}

}  // namespace hueloom
