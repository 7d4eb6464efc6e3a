// The Gif decoder, on giflib's record API: only the records up to the
// first image are read, and that image is drawn onto the logical screen.
#include "main/intake/decode/gif.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "main/intake/decode/gif_library.hpp"
#include "utils/library_loader.hpp"

namespace hueloom {
namespace {

// giflib's functions; decode_gif loads them before anything below runs.
const GifLibrary& giflib() {
  return loaded(gif_library);
}

// Extension records allowed before the first image; real files carry a
// handful (loop count, comments, colour profile, frame control).
constexpr int max_extensions = 4096;

struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

int read_input(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(count), input->bytes.size() - input->offset);
  if (n > 0) std::memcpy(out, input->bytes.data() + input->offset, n);
  input->offset += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const { giflib().close_file(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

IntakeError gif_error(int code) {
  const char* text = giflib().error_string(code);
  return format_error(ImageFormat::Gif, text != nullptr ? text : "");
}

// Skips or reads the extension that starts the current record, keeping the
// transparent index of a graphic control block.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (giflib().get_extension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (giflib().extension_to_gcb(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block != nullptr) {
    if (giflib().get_extension_next(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// Decodes the current image's rows and draws them onto `screen` (Rgba8):
// rows and columns outside the screen are dropped, indices past the colour
// table leave the screen's pixel as it is, and the transparent index keeps
// the colour it names with alpha 0 (the colour that pixel stores).
bool draw_image(GifFileType* gif, int transparent, DecodedImage& screen, std::vector<GifPixelType>& line) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  const int width = frame.Width, height = frame.Height;
  if (width <= 0 || height <= 0) return true;
  line.resize(static_cast<std::size_t>(width));

  // Interlaced images store rows in four passes: every 8th from 0, every
  // 8th from 4, every 4th from 2, every 2nd from 1.
  static constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? starts[pass] : 0, step = frame.Interlace ? steps[pass] : 1;
    for (int row = start; row < height; row += step) {
      if (giflib().get_line(gif, line.data(), width) != GIF_OK) return false;
      const long y = static_cast<long>(frame.Top) + row;
      if (y >= static_cast<long>(screen.height)) {
        if (!frame.Interlace) return true;  // the remaining rows are all below the screen
        continue;
      }
      std::uint8_t* out = screen.data.data() + static_cast<std::size_t>(y) * screen.width * 4;
      for (int x = 0; x < width; ++x) {
        const long sx = static_cast<long>(frame.Left) + x;
        const int index = line[static_cast<std::size_t>(x)];
        if (sx >= static_cast<long>(screen.width) || colors == nullptr || index >= colors->ColorCount) {
          continue;
        }
        const GifColorType& c = colors->Colors[index];
        std::uint8_t* px = out + static_cast<std::size_t>(sx) * 4;
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = index == transparent ? 0 : 255;
      }
    }
  }
  return true;
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_gif(std::span<const std::uint8_t> bytes) {
  HUELOOM_TRY_VOID(gif_library());
  MemoryInput input{bytes, 0};
  int code = D_GIF_SUCCEEDED;
  GifHandle gif(giflib().open(&input, read_input, &code));
  if (!gif) return Unexpected{gif_error(code)};
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return Unexpected{format_error(ImageFormat::Gif, "empty logical screen")};

  // The screen starts transparent black; pixels the first image does not
  // cover stay so.
  HUELOOM_TRY(screen, allocate_image(static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight),
                                     PixelLayout::Rgba8));
  std::vector<GifPixelType> line;
  int transparent = NO_TRANSPARENT_COLOR;
  for (int extensions = 0; extensions <= max_extensions;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (giflib().get_record_type(gif.get(), &record) != GIF_OK) return Unexpected{gif_error(gif->Error)};
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (giflib().get_image_desc(gif.get()) != GIF_OK || !draw_image(gif.get(), transparent, screen, line)) {
          return Unexpected{gif_error(gif->Error)};
        }
        return screen;
      case EXTENSION_RECORD_TYPE:
        if (!read_extension(gif.get(), transparent)) return Unexpected{gif_error(gif->Error)};
        ++extensions;
        break;
      case TERMINATE_RECORD_TYPE: return Unexpected{format_error(ImageFormat::Gif, "no image in the file")};
      default: return Unexpected{format_error(ImageFormat::Gif, "unknown record type")};
    }
  }
  return Unexpected{format_error(ImageFormat::Gif, "too many extension blocks before the first image")};
}

}  // namespace hueloom
