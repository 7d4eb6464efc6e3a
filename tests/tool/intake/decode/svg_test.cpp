// The Svg decoder: documents rendered with the longer side at 512 pixels on
// a transparent background, straight (not premultiplied) RGBA, gzip
// compressed documents, and the errors.
#include "whole_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_data.hpp"

using namespace hueloom;
using hueloom::testing::decode_whole;
using hueloom::testing::test_data_bytes;

namespace {

using Pixel = std::vector<std::uint8_t>;

// Expects four bytes a pixel, rows without padding, and x and y inside the image; nothing is
// checked here. Widening y first keeps the offset from wrapping at 32 bits.
Pixel pixel_at(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.data.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The shorter side follows the document's ratio, so a 1:2 view box gives 256 x 512. Opposite
// corners are sampled: in the halves files the last pixel is bare background. Premultiplied, the
// half-transparent blue would read 0, 0, 128, 128.
TEST(DecodeSvg, RendersTheLongerSideAt512Pixels) {
  const struct {
    const char* file;
    std::uint32_t width, height;
    Pixel left_top, right_bottom;
  } cases[] = {
      {"svg/halves.svg", 512, 256, {255, 0, 0, 255}, {0, 0, 0, 0}},
      {"svg/halves.svgz", 512, 256, {255, 0, 0, 255}, {0, 0, 0, 0}},  // gzip-compressed
      // Only a view box, 1:2; half-transparent blue comes out unpremultiplied.
      {"svg/tall_viewbox.svg", 256, 512, {0, 0, 255, 128}, {0, 0, 255, 128}},
  };
  for (const auto& c : cases) {
    const auto image = decode_whole(ImageFormat::Svg, test_data_bytes(c.file));
    // Stops the test on failure, because the lines below dereference the image.
    ASSERT_TRUE(image) << c.file << ": " << image.error().message;
    EXPECT_EQ(image->layout, PixelLayout::Rgba8) << c.file;
    EXPECT_EQ(image->width, c.width) << c.file;
    EXPECT_EQ(image->height, c.height) << c.file;
    EXPECT_EQ(pixel_at(*image, 0, 0), c.left_top) << c.file;
    EXPECT_EQ(pixel_at(*image, image->width - 1, image->height - 1), c.right_bottom) << c.file;
  }
}

// The messages include the XML parser's own codes and wording, so a change of either there fails
// this test too.
TEST(DecodeSvg, Errors) {
  // The text is 68 characters long and ends inside a tag, which is why the error is placed at
  // column 69.
  const std::string cut = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect)";
  const std::string not_svg = "plain text";
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {test_data_bytes("svg/no_size.svg"), "Format error decoding Svg: the document has neither a size nor a view box"},
      {{cut.begin(), cut.end()},
       "Format error decoding Svg: XML parse error: Error domain 1 code 77 on line 1 column 69 of data: Premature end "
       "of data in tag svg line 1"},
      {{not_svg.begin(), not_svg.end()},
       "Format error decoding Svg: XML parse error: Error domain 1 code 4 on line 1 column 1 of data: Start tag "
       "expected, '<' not found"},
  };
  for (const auto& c : cases) {
    const auto result = decode_whole(ImageFormat::Svg, c.bytes);
    // Ends the test if a document decodes after all, since error() is read next.
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message, c.message);
  }
}

}  // namespace
