// The Gif decoder, on giflib's record API: only the records up to the
// first image are read, and that image is drawn onto the logical screen.
#include "main/intake/decode/gif.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

namespace hueloom {
namespace {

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
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

IntakeError gif_error(int code) {
  const char* text = GifErrorString(code);
  return format_error(ImageFormat::Gif, text != nullptr ? text : "");
}

// Skips or reads the extension that starts the current record, keeping the
// transparent index of a graphic control block.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// The rows and columns of the current image that land on `screen`: each
// of its first `rows` rows and first `columns` columns.
struct VisiblePart {
  long rows = 0;
  long columns = 0;
};

VisiblePart visible_part(const GifImageDesc& frame, const DecodedImage& screen) {
  const long rows = std::min<long>(frame.Height, static_cast<long>(screen.height) - frame.Top);
  const long columns = std::min<long>(frame.Width, static_cast<long>(screen.width) - frame.Left);
  if (rows <= 0 || columns <= 0) return {};
  return {rows, columns};
}

// Draws one decoded row of the current image onto `screen` at row `y`:
// indices past the colour table leave the screen's pixel as it is, and the
// transparent index keeps the colour it names with alpha 0 (the colour that
// pixel stores).
void draw_row(const GifImageDesc& frame, const ColorMapObject* colors, int transparent, const GifPixelType* line,
              long columns, long y, DecodedImage& screen) {
  if (colors == nullptr) return;
  std::uint8_t* out = screen.data.data() + (static_cast<std::size_t>(y) * screen.width + frame.Left) * 4;
  for (long x = 0; x < columns; ++x) {
    const int index = line[x];
    if (index >= colors->ColorCount) continue;
    const GifColorType& c = colors->Colors[index];
    std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
    px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = index == transparent ? 0 : 255;
  }
}

// Decodes the current image's rows and draws them onto `screen` (Rgba8).
// Rows and columns outside the screen are dropped; the data is decoded
// only up to the last row that lands on the screen, so an image mostly
// outside it costs only the rows before that one.
bool draw_image(GifFileType* gif, int transparent, DecodedImage& screen, std::vector<GifPixelType>& line) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colors = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  const VisiblePart visible = visible_part(frame, screen);
  long rows_left = visible.rows;  // every visible row comes once, in any pass
  if (rows_left == 0) return true;
  line.resize(static_cast<std::size_t>(frame.Width));

  // Interlaced images store rows in four passes: every 8th from 0, every
  // 8th from 4, every 4th from 2, every 2nd from 1.
  static constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? starts[pass] : 0, step = frame.Interlace ? steps[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) return false;
      if (row >= visible.rows) continue;
      draw_row(frame, colors, transparent, line.data(), visible.columns, static_cast<long>(frame.Top) + row, screen);
      if (--rows_left == 0) return true;
    }
  }
  return true;
}

}  // namespace

Expected<DecodedImage, IntakeError> decode_gif(std::span<const std::uint8_t> bytes) {
  MemoryInput input{bytes, 0};
  int code = D_GIF_SUCCEEDED;
  GifHandle gif(DGifOpen(&input, read_input, &code));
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
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return Unexpected{gif_error(gif->Error)};
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif.get()) != GIF_OK || !draw_image(gif.get(), transparent, screen, line)) {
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
