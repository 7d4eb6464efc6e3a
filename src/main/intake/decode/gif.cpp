// The Gif decoder, on giflib's record API: only the records up to the
// first image are read, and that image is drawn onto the logical screen,
// whose rows are put as they are drawn.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gif_lib.h>

#include "main/intake/decode/gif_lzw.hpp"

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

// The rows and columns of the current image that land on the screen: each
// of its first `rows` rows and first `columns` columns.
struct VisiblePart {
  long rows = 0;
  long columns = 0;
};

VisiblePart visible_part(const GifImageDesc& frame, const RowSink& screen) {
  const long rows = std::min<long>(frame.Height, static_cast<long>(screen.height()) - frame.Top);
  const long columns = std::min<long>(frame.Width, static_cast<long>(screen.width()) - frame.Left);
  if (rows <= 0 || columns <= 0) return {};
  return {rows, columns};
}

// The first image: where it lands, its colours and the decoder of its data.
struct Frame {
  const GifImageDesc& desc;
  const ColorMapObject* colors;
  int transparent;
  VisiblePart visible;
  GifLzw& lzw;
};

// Decodes the next row of the image: the indices of its visible columns
// into `line`, the others passed over.
bool decode_row(Frame& frame, std::uint8_t* line) {
  return frame.lzw.read(line, static_cast<std::size_t>(frame.visible.columns)) &&
         frame.lzw.skip(static_cast<std::uint64_t>(frame.desc.Width - frame.visible.columns));
}

// Draws the visible columns of one image row onto a screen row: indices
// past the colour table leave the screen's pixel as it is, and the
// transparent index keeps the colour it names with alpha 0 (the colour
// that pixel stores).
void draw_row(const Frame& frame, const std::uint8_t* line, std::uint8_t* screen_row) {
  if (frame.colors == nullptr) return;
  std::uint8_t* out = screen_row + static_cast<std::size_t>(frame.desc.Left) * 4;
  for (long x = 0; x < frame.visible.columns; ++x) {
    const int index = line[x];
    if (index >= frame.colors->ColorCount) continue;
    const GifColorType& c = frame.colors->Colors[index];
    std::uint8_t* px = out + static_cast<std::size_t>(x) * 4;
    px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = index == frame.transparent ? 0 : 255;
  }
}

IntakeError lzw_error(const Frame& frame) {
  return gif_error(frame.lzw.error());
}

// The screen's rows, top to bottom: those the image does not cover stay
// transparent black; `line_of(y)` gives the indices of the image's row y,
// or nullptr on an error.
template <class LineOf>
SinkResult put_screen(const Frame& frame, RowSink& sink, LineOf&& line_of) {
  RowWriter writer(sink);
  const long top = frame.desc.Top;
  for (long y = 0; y < static_cast<long>(sink.height()); ++y) {
    std::uint8_t* row = writer.row();
    std::memset(row, 0, sink.row_bytes());
    if (y >= top && y - top < frame.visible.rows) {
      const std::uint8_t* line = line_of(y - top);
      if (line == nullptr) return Unexpected{lzw_error(frame)};
      draw_row(frame, line, row);
    }
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

// giflib reads the blocks after the last index once it has decoded every
// row, and a file that ends among them is broken.
bool finish_if_complete(Frame& frame, long rows_decoded) {
  return rows_decoded < frame.desc.Height || frame.lzw.finish();
}

// A non-interlaced image: each visible row is decoded as the screen row it
// lands on is put. The data after the last visible row is never read.
SinkResult put_rows_in_order(Frame& frame, RowSink& sink) {
  std::vector<std::uint8_t> line(static_cast<std::size_t>(frame.visible.columns));
  return put_screen(frame, sink, [&](long row) -> const std::uint8_t* {
    if (!decode_row(frame, line.data())) return nullptr;
    if (row + 1 == frame.visible.rows && !finish_if_complete(frame, row + 1)) return nullptr;
    return line.data();
  });
}

// An interlaced image stores its rows in four passes: every 8th from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1. The indices of the
// visible part are held until its last row has come; rows off the screen
// are passed over. An index a pixel, charged against the memory budget.
SinkResult put_interlaced(Frame& frame, RowSink& sink) {
  const auto columns = static_cast<std::size_t>(frame.visible.columns);
  const std::size_t indices = columns * static_cast<std::size_t>(frame.visible.rows);
  HUELOOM_TRY_VOID(sink.charge(indices));
  std::vector<std::uint8_t> part;
  HUELOOM_TRY_VOID(allocating([&] { part.resize(indices); }));
  static constexpr int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  long rows_left = frame.visible.rows, rows_decoded = 0;
  for (int pass = 0; pass < 4 && rows_left > 0; ++pass) {
    for (long row = starts[pass]; row < frame.desc.Height && rows_left > 0; row += steps[pass], ++rows_decoded) {
      if (row >= frame.visible.rows) {
        if (!frame.lzw.skip(static_cast<std::uint64_t>(frame.desc.Width))) return Unexpected{lzw_error(frame)};
        continue;
      }
      if (!decode_row(frame, part.data() + static_cast<std::size_t>(row) * columns)) {
        return Unexpected{lzw_error(frame)};
      }
      --rows_left;
    }
  }
  if (!finish_if_complete(frame, rows_decoded)) return Unexpected{lzw_error(frame)};
  return put_screen(frame, sink, [&](long row) { return part.data() + static_cast<std::size_t>(row) * columns; });
}

// Draws the image just described onto the screen and puts the screen's
// rows. Only the rows and columns on the screen are decoded into indices;
// the data is read up to the last row on the screen.
SinkResult put_image(GifFileType* gif, const MemoryInput& input, int transparent, RowSink& sink) {
  // The descriptor ends with the byte that gives the LZW code size.
  auto lzw = std::make_unique<GifLzw>(input.bytes.subspan(input.offset), input.bytes[input.offset - 1]);
  const GifImageDesc& desc = gif->Image;
  Frame frame{desc, desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap, transparent, visible_part(desc, sink),
              *lzw};
  if (frame.visible.rows > 0 && desc.Interlace) return put_interlaced(frame, sink);
  return put_rows_in_order(frame, sink);
}

}  // namespace

// Decodes Gif data held in memory into `sink`, started from the logical
// screen's size before any record after the screen is read: the first
// image drawn onto the screen, whose rows are put as they are drawn (those
// of an interlaced image once its visible part is decoded).
SinkResult decode_gif(std::span<const std::uint8_t> bytes, RowSink& sink) {
  MemoryInput input{bytes, 0};
  int code = D_GIF_SUCCEEDED;
  GifHandle gif(DGifOpen(&input, read_input, &code));
  if (!gif) return Unexpected{gif_error(code)};
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return Unexpected{format_error(ImageFormat::Gif, "empty logical screen")};

  // The screen starts transparent black; pixels the first image does not
  // cover stay so.
  HUELOOM_TRY_VOID(sink.start(static_cast<std::uint32_t>(gif->SWidth), static_cast<std::uint32_t>(gif->SHeight),
                              PixelLayout::Rgba8));
  int transparent = NO_TRANSPARENT_COLOR;
  for (int extensions = 0; extensions <= max_extensions;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return Unexpected{gif_error(gif->Error)};
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE:
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return Unexpected{gif_error(gif->Error)};
        return put_image(gif.get(), input, transparent, sink);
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
