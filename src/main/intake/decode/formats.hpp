// The image formats: one row each in the table of formats.cpp, which holds
// what intake knows of a format (its name in messages, extensions,
// signatures, whether it is decoded apart). A new format is an enumerator
// here, a row there, its decoder's file and a case in own_decoders.cpp or
// apart_decoders.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "main/intake/image/intake_error.hpp"
#include "main/intake/image/row_sink.hpp"
#include "utils/expected.hpp"

namespace hueloom {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Tga, Dds, Bmp, Ico, Hdr, Pnm, Farbfeld, Heif, Avif, Jxl, Svg };

/// The format's name in messages: "Png", "Jpeg", "WebP", ...
std::string_view format_name(ImageFormat format);

/// format_error() with the format's name.
inline IntakeError format_error(ImageFormat format, std::string_view detail) {
  return format_error(format_name(format), detail);
}

/// unsupported_feature() with the format's name.
inline IntakeError unsupported_feature(ImageFormat format, std::string_view feature) {
  return unsupported_feature(format_name(format), feature);
}

/// Decodes `bytes` as `format` into `sink`: the decoders of the row formats
/// hand their rows over as they decode them, the others their frame whole.
/// Every decoder starts the sink (and so makes its size checks) from the
/// header, before decoding any pixel.
SinkResult decode_into(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink);

/// decode_into() for the formats the tool decodes itself (own_decoders.cpp)
/// and for those decoded in a child process (apart_decoders.cpp); each
/// hands the other's formats to the other.
SinkResult decode_own_format(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink);
SinkResult decode_apart_format(std::span<const std::uint8_t> bytes, ImageFormat format, RowSink& sink);

/// Whether `format` is decoded in a child process: its decoder runs a
/// library loaded at run time (HEIF, AVIF, JPEG XL, SVG), whose memory and
/// time the operating system bounds there.
bool decoded_in_child(ImageFormat format);

/// Loads the library of a format decoded in a child process, so that the
/// child can do so before it is confined: nothing, or "Cannot load ...".
/// Nothing for the other formats.
SinkResult load_decoder_library(ImageFormat format);

/// The extension of `path`: the text after the last "." of its final
/// component, when that dot is not the component's first character. Empty
/// "." components and trailing slashes are skipped; a final component ".."
/// or none at all gives no extension (false). "a." has the empty extension.
bool path_extension(std::string_view path, std::string_view& extension);

/// The format named by `path`'s extension, compared ASCII case-insensitively.
/// Fails with undetermined_format_error() when there is no extension, and
/// with unrecognized_extension_error() when the extension names no format.
Expected<ImageFormat, IntakeError> format_from_path(std::string_view path);

/// The format whose signature `bytes` begin with: first the brands of an
/// ISO base media "ftyp" box (AVIF before HEIF), then the signatures in the
/// table's order. TGA has no signature; SVG is text beginning "<svg" or
/// "<?xml". Fails with undetermined_format_error().
Expected<ImageFormat, IntakeError> format_from_signature(std::span<const std::uint8_t> bytes);

/// format_from_signature() of the first bytes of data still arriving, once
/// they decide it: std::nullopt while they are fewer than 16 (the longest
/// signature) or end within an "ftyp" box that starts them, unless they are
/// `complete`, all there are (or all the caller will wait for).
Expected<std::optional<ImageFormat>, IntakeError> format_from_leading_bytes(std::span<const std::uint8_t> bytes,
                                                                            bool complete);

}  // namespace hueloom
