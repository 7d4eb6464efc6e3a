// The plain whole-image oracle that the tests compare the tool's streamed
// intake with: a sink that keeps every decoded row, a resampler of the
// whole image with the tool's filters, and the pixel list of an image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hueloom/color.hpp"
#include "main/intake/decode/formats.hpp"
#include "main/intake/image/decode_limits.hpp"
#include "main/intake/image/decoded_image.hpp"
#include "main/intake/image/row_sink.hpp"
#include "main/intake/resample/sampled_size.hpp"
#include "utils/expected.hpp"

namespace hueloom::testing {

/// A sink that keeps the rows in one DecodedImage, allocated in start()
/// (zero-filled; "Insufficient memory" when that fails). A held frame is
/// charged as in every sink, and taken as the image.
class WholeImageSink final : public RowSink {
public:
  using RowSink::RowSink;

  std::uint32_t batch_rows() const override;
  std::uint8_t* room() override;
  void put(std::uint32_t rows) override;
  void put_image(DecodedImage image) override;

  /// The image, once every row has been put (checked).
  DecodedImage take();

private:
  SinkResult open() override;

  DecodedImage image_;
  std::uint32_t next_row_ = 0;
};

/// `bytes` decoded whole as `format` through the format's decoder, within
/// `limits`, with `check` made on the size from the header.
Expected<DecodedImage, IntakeError> decode_whole(ImageFormat format, std::span<const std::uint8_t> bytes,
                                                 const SizeCheck& check = {}, const DecodeLimits& limits = {});

/// The image the file `path` holds, read and decoded whole as intake reads
/// a file: the format by the name's extension.
Expected<DecodedImage, IntakeError> load_whole(const std::string& path);

/// `image` resampled to `size` in the same pixel layout, on one thread:
/// separable Catmull-Rom (B = 0, C = 1/2), support widened by the scale
/// factor when shrinking, window clipped at the image's edges with its
/// weights normalized to 1, rounded to nearest and clamped; 8-bit samples
/// in single precision with the tool's passes, 16-bit ones in double. No
/// side of `image` or `size` may be zero.
DecodedImage resample(const DecodedImage& image, ImageSize size);

/// `image` resampled to sampled_size() (as it is when it has that size);
/// "The image has no pixels to sample" when that size has a zero side.
Expected<DecodedImage, IntakeError> sample_image(DecodedImage image);

/// Every pixel of `image`, rows from the top, left to right, as LAB: gray
/// copied to red, green and blue, 16-bit samples cut to their high byte,
/// alpha ignored.
std::vector<LAB> collect_pixels(const DecodedImage& image);

}  // namespace hueloom::testing
