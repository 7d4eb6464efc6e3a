// The Tiff decoder, on libtiff over the bytes in memory; the first
// directory only.
//
// Plain gray and RGB data of 8 to 16 or 32 bits (with or without an
// unassociated alpha sample, in strips, samples interleaved) is read row by
// row: 8 bits stay 8, the deeper samples become 16 bits (libtiff's RGBA
// reader handles neither 12 nor 32 bits). Such data in 32- or 64-bit
// floating point is brought to 8 bits as Radiance colors are. Everything else (palettes, bilevel and sub-byte depths,
// YCbCr, CMYK, CIELab, tiles, separate planes, premultiplied alpha) goes
// through libtiff's RGBA reader, which converts it to 8-bit RGBA, one strip
// or one row of tiles at a time. Either way the rows go to the sink as they
// are decoded: only the RGBA reader's band, with libtiff's buffer for it,
// must fit the memory budget.
#include "main/intake/decode/formats.hpp"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "main/intake/decode/unit_sample.hpp"

namespace hueloom {
namespace {

// The largest single buffer libtiff may allocate (strip and tile buffers,
// tag arrays): the memory budget.
tmsize_t max_library_allocation(const DecodeLimits& limits) {
  return static_cast<tmsize_t>(std::min<std::uint64_t>(limits.max_memory, INT64_MAX));
}

struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  toff_t offset = 0;
  std::string message;  // libtiff's first error
};

MemoryFile& file_of(thandle_t handle) {
  return *static_cast<MemoryFile*>(handle);
}

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t count) {
  MemoryFile& f = file_of(handle);
  if (count <= 0 || f.offset >= f.bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), f.bytes.size() - f.offset);
  std::memcpy(out, f.bytes.data() + f.offset, n);
  f.offset += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) {
  return 0;
}

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& f = file_of(handle);
  const toff_t base = whence == SEEK_CUR ? f.offset : whence == SEEK_END ? f.bytes.size() : 0;
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  f.offset = base + offset;  // past the end is allowed; reads there return nothing
  return f.offset;
}

int close_proc(thandle_t) {
  return 0;
}

toff_t size_proc(thandle_t handle) {
  return file_of(handle).bytes.size();
}

int map_proc(thandle_t handle, void** base, toff_t* size) {
  MemoryFile& f = file_of(handle);
  *base = const_cast<std::uint8_t*>(f.bytes.data());  // libtiff only reads a read-only mapping
  *size = f.bytes.size();
  return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto& f = *static_cast<MemoryFile*>(user);
  if (f.message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    f.message = text;
  }
  return 1;  // handled: libtiff's global handler does not print it
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

IntakeError tiff_error(const MemoryFile& f, const char* fallback) {
  return format_error(ImageFormat::Tiff, f.message.empty() ? fallback : f.message);
}

template <class T>
T field(TIFF* tif, ttag_t tag, T fallback) {
  T value = fallback;
  return TIFFGetFieldDefaulted(tif, tag, &value) == 1 ? value : fallback;
}

// The layout of the row-by-row path, or nothing when the data needs the
// RGBA reader.
std::optional<PixelLayout> plain_layout(TIFF* tif) {
  const auto bits = field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
  const auto samples = field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  const auto photometric = field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  const auto format = field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  const bool floating = format == SAMPLEFORMAT_IEEEFP && (bits == 32 || bits == 64);
  const bool integer = format == SAMPLEFORMAT_UINT && bits >= 8 && (bits <= 16 || bits == 32);
  if ((!floating && !integer) || TIFFIsTiled(tif) ||
      field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG) {
    return std::nullopt;
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
  if (extra_count > 1 || (extra_count == 1 && extra_types[0] == EXTRASAMPLE_ASSOCALPHA)) return std::nullopt;

  const bool wide = bits > 8 && !floating;
  if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1 + extra_count) {
    if (extra_count == 0) return wide ? PixelLayout::Gray16 : PixelLayout::Gray8;
    return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
  }
  if (photometric == PHOTOMETRIC_RGB && samples == 3 + extra_count) {
    if (extra_count == 0) return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
  return std::nullopt;
}

// Widens one row of `count` samples of `bits` bits to 16 bits, full scale.
// 32-bit samples arrive in host order; 9 to 15 bits are packed MSB first.
void widen_row(const std::uint8_t* in, std::uint8_t* out, std::size_t count, unsigned bits) {
  const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
  std::uint64_t buffer = 0;
  unsigned held = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t v;
    if (bits == 32) {
      std::uint32_t word;
      std::memcpy(&word, in + 4 * i, 4);
      v = word;
    } else {
      for (; held < bits; held += 8) buffer = (buffer << 8) | *in++;
      held -= bits;
      v = (buffer >> held) & max;
    }
    const auto sample = static_cast<std::uint16_t>(v * 65535 / max);
    std::memcpy(out + 2 * i, &sample, 2);
  }
}

// Brings one row of `count` floating-point samples of `bits` bits (host
// order) to 8 bits.
void floats_to_8bit(const std::uint8_t* in, std::uint8_t* out, std::size_t count, unsigned bits) {
  for (std::size_t i = 0; i < count; ++i) {
    float value;
    if (bits == 64) {
      double wide;
      std::memcpy(&wide, in + 8 * i, 8);
      value = static_cast<float>(wide);
    } else {
      std::memcpy(&value, in + 4 * i, 4);
    }
    out[i] = unit_sample_to_8bit(value);
  }
}

// The row-by-row path: each row goes to the sink as libtiff decodes it.
SinkResult read_rows(TIFF* tif, const MemoryFile& f, std::uint32_t width, std::uint32_t height, PixelLayout layout,
                     RowSink& sink) {
  // The size bound, then the row size, then the sink's checks: each is
  // known from the tags, so none costs an allocation.
  HUELOOM_TRY_VOID(sink.limits().image_bytes(width, height, layout));
  const auto bits = field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 8);
  const std::size_t samples = std::size_t{width} * channel_count(layout);
  const bool floating = field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == SAMPLEFORMAT_IEEEFP;
  const bool direct = !floating && (bits == 8 || bits == 16);
  if (TIFFScanlineSize64(tif) != (samples * bits + 7) / 8) {
    return Unexpected{tiff_error(f, "unexpected row size")};
  }
  HUELOOM_TRY_VOID(sink.start(width, height, layout));
  std::vector<std::uint8_t> packed(direct ? 0 : static_cast<std::size_t>(TIFFScanlineSize64(tif)));
  RowWriter writer(sink);
  for (std::uint32_t y = 0; y < height; ++y) {
    // libtiff hands 16- and 32-bit samples over in host byte order.
    std::uint8_t* row = writer.row();
    if (TIFFReadScanline(tif, direct ? row : packed.data(), y, 0) < 0) {
      return Unexpected{tiff_error(f, "cannot read a row")};
    }
    if (floating) {
      floats_to_8bit(packed.data(), row, samples, bits);
    } else if (!direct) {
      widen_row(packed.data(), row, samples, bits);
    }
    writer.next();
  }
  writer.flush();
  return std::monostate{};
}

struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// The rows of one strip or one row of tiles: the RGBA reader's band, and
// the bytes libtiff decodes it from.
struct RgbaBands {
  std::uint32_t rows = 0;
  std::uint64_t library_bytes = 0;
};

RgbaBands rgba_bands(TIFF* tif, std::uint32_t height, tmsize_t max_allocation) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  std::uint32_t rows = tiled ? field<std::uint32_t>(tif, TIFFTAG_TILELENGTH, height)
                             : field<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, height);
  rows = std::clamp<std::uint32_t>(rows, 1, height);
  const bool separate = field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  const std::uint64_t planes = separate ? field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1) : 1;
  const std::uint64_t piece = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
  // A piece over libtiff's own limit is refused by libtiff, in its words.
  if (piece > static_cast<std::uint64_t>(max_allocation)) return {rows, 0};
  return {rows, piece * planes};
}

// Whether the reader fills its bands from the bottom: the orientations
// whose first row is the bottom one.
bool bottom_first(const TIFFRGBAImage& image) {
  return image.orientation == ORIENTATION_BOTRIGHT || image.orientation == ORIENTATION_BOTLEFT ||
         image.orientation == ORIENTATION_RIGHTBOT || image.orientation == ORIENTATION_LEFTBOT;
}

// Copies `rows` rows of 32-bit RGBA words (red in the low byte) to the sink.
void put_band(std::vector<std::uint32_t>& raster, std::uint32_t rows, RowSink& sink) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < std::size_t{rows} * sink.width(); ++i) raster[i] = __builtin_bswap32(raster[i]);
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(raster.data());
  for (std::uint32_t done = 0; done < rows;) {
    const std::uint32_t batch = std::min(sink.batch_rows(), rows - done);
    std::memcpy(sink.room(), in + sink.row_bytes() * done, sink.row_bytes() * batch);
    sink.put(batch);
    done += batch;
  }
}

// The RGBA reader's path, one strip or one row of tiles at a time: each
// band is converted top-down, and for an image whose rows are stored from
// the bottom the bands are read from the last one.
SinkResult read_rgba(TIFF* tif, MemoryFile& f, std::uint32_t width, std::uint32_t height, RowSink& sink) {
  char reason[1024] = {};
  if (TIFFRGBAImageOK(tif, reason) == 0) return Unexpected{format_error(ImageFormat::Tiff, reason)};
  HUELOOM_TRY_VOID(sink.start(width, height, PixelLayout::Rgba8));
  TIFFRGBAImage image{};
  if (TIFFRGBAImageBegin(&image, tif, 1, reason) == 0) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", reason);
    return Unexpected{tiff_error(f, "cannot read the image")};
  }
  const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
  image.req_orientation = ORIENTATION_TOPLEFT;

  const RgbaBands bands = rgba_bands(tif, height, max_library_allocation(sink.limits()));
  const std::uint64_t band_bytes = std::uint64_t{width} * bands.rows * 4;
  HUELOOM_TRY_VOID(sink.charge(bands.library_bytes));
  HUELOOM_TRY_VOID(sink.charge(band_bytes));
  std::vector<std::uint32_t> raster;
  HUELOOM_TRY_VOID(allocating([&] { raster.resize(std::size_t{width} * bands.rows); }));
  const std::uint32_t count = (height - 1) / bands.rows + 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t band = bottom_first(image) ? count - 1 - i : i;
    const std::uint32_t rows = std::min(bands.rows, height - band * bands.rows);
    image.row_offset = static_cast<int>(band * bands.rows);
    image.col_offset = 0;
    if (TIFFRGBAImageGet(&image, raster.data(), width, rows) == 0) {
      return Unexpected{tiff_error(f, "cannot read the image")};
    }
    put_band(raster, rows, sink);
  }
  return std::monostate{};
}

}  // namespace

// Decodes Tiff data held in memory into `sink`, which is started once the
// tags of the first directory have been read. Rows stream; an image the
// RGBA reader converts fails with "Image is too large" when one strip or
// one row of tiles, converted, would not fit the memory budget.
SinkResult decode_tiff(std::span<const std::uint8_t> bytes, RowSink& sink) {
  // Messages that bypass the per-file handlers must not reach the terminal.
  static const bool silenced = (TIFFSetErrorHandler(nullptr), TIFFSetWarningHandler(nullptr), true);
  (void)silenced;

  MemoryFile f{bytes, 0, {}};
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return Unexpected{insufficient_memory_error()};
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), max_library_allocation(sink.limits()));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &f);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &f);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("image", "r", &f, read_proc, write_proc, seek_proc,
                                                          close_proc, size_proc, map_proc, unmap_proc, options.get()));
  if (!tif) return Unexpected{tiff_error(f, "not a TIFF file")};

  const auto width = field<std::uint32_t>(tif.get(), TIFFTAG_IMAGEWIDTH, 0);
  const auto height = field<std::uint32_t>(tif.get(), TIFFTAG_IMAGELENGTH, 0);
  if (width == 0 || height == 0) return Unexpected{format_error(ImageFormat::Tiff, "empty image")};
  std::uint32_t icc_size = 0;
  const void* icc = nullptr;
  if (sink.wants_profile() && TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &icc_size, &icc) == 1 && icc != nullptr) {
    sink.set_profile(ColorProfile::of_icc(static_cast<const std::uint8_t*>(icc), icc_size));
  }
  if (const auto layout = plain_layout(tif.get())) return read_rows(tif.get(), f, width, height, *layout, sink);
  return read_rgba(tif.get(), f, width, height, sink);
}

}  // namespace hueloom
