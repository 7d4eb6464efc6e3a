// Telling an image's format: from a file name's extension, or from the
// leading bytes of data held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "main/intake/image/image.hpp"
#include "main/intake/image/intake_error.hpp"
#include "utils/expected.hpp"

namespace hueloom {

/// The extension of `path`: the text after the last "." of its final
/// component, when that dot is not the component's first character. Empty
/// "." components and trailing slashes are skipped; a final component ".."
/// or none at all gives no extension (false). "a." has the empty extension.
bool path_extension(std::string_view path, std::string_view& extension);

/// The format named by `path`'s extension, compared ASCII case-insensitively.
/// Fails with "The image format could not be determined" when there is no
/// extension, and with the unrecognized-extension text when the extension
/// names no format.
Expected<ImageFormat, IntakeError> format_from_path(std::string_view path);

/// The format whose signature `bytes` begin with, by the signature table in
/// its order, after the brands of an ISO base media "ftyp" box (AVIF, then
/// HEIF). TGA has no signature; SVG is text beginning "<svg" or "<?xml".
/// Fails with "The image format could not be determined".
Expected<ImageFormat, IntakeError> format_from_signature(std::span<const std::uint8_t> bytes);

/// "The image format could not be determined".
IntakeError undetermined_format_error();

}  // namespace hueloom
