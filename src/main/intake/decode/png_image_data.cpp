// PNG image data: the IDAT chunks' zlib stream inflated a row at a time,
// each row unfiltered against the one above, then the chunks after the
// image data read up to IEND, as libpng's png_read_end would.
#include "main/intake/decode/png_image_data.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "main/intake/decode/formats.hpp"

namespace hueloom {
namespace {

constexpr std::uint32_t idat = 0x49444154u, iend = 0x49454E44u, ihdr = 0x49484452u;

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

/// A chunk name as libpng prints it: letters as they are, any other byte
/// as [XX].
std::string chunk_name(std::uint32_t name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<std::uint8_t>(name >> shift);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += {'[', hex[c >> 4], hex[c & 15], ']'};
    }
  }
  return out;
}

bool is_chunk_name(std::uint32_t name) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<std::uint8_t>(name >> shift);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool is_critical(std::uint32_t name) {
  return (name & 0x20000000u) == 0;  // the first letter in upper case
}

// --- The filters, one pixel's channels side by side ---

template <std::size_t N>
void unfilter_sub(std::uint8_t* row, std::size_t bytes) {
  for (std::size_t i = N; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - N]);
}

void unfilter_up(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
}

template <std::size_t N>
void unfilter_average(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  for (std::size_t i = 0; i < std::min(N, bytes); ++i) row[i] = static_cast<std::uint8_t>(row[i] + (above[i] >> 1));
  for (std::size_t i = N; i < bytes; ++i) {
    row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{row[i - N]} + above[i]) >> 1));
  }
}

/// The Paeth predictor of left `a`, above `b` and above-left `c`, without
/// branches.
inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = b > c ? b - c : c - b;                                // |p - a|, p = a + b - c
  const int pb = a > c ? a - c : c - a;                                // |p - b|
  const int pc = (a + b - 2 * c) < 0 ? 2 * c - a - b : a + b - 2 * c;  // |p - c|
  const int ab = pb < pa ? b : a;
  return static_cast<std::uint8_t>(pc < std::min(pa, pb) ? c : ab);
}

template <std::size_t N>
void unfilter_paeth(std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  // The left and above-left pixels stay in registers from one pixel to the
  // next: each byte waits on its left neighbour, so the N channels are the
  // only work that runs side by side. Left of the first pixel both are 0,
  // and the predictor is the byte above.
  int left[N], above_left[N];
  for (std::size_t k = 0; k < N; ++k) {
    left[k] = static_cast<std::uint8_t>(row[k] + above[k]);
    above_left[k] = above[k];
    row[k] = static_cast<std::uint8_t>(left[k]);
  }
  for (std::size_t i = N; i + N <= bytes; i += N) {
    for (std::size_t k = 0; k < N; ++k) {
      const int up = above[i + k];
      left[k] = static_cast<std::uint8_t>(row[i + k] + paeth(left[k], up, above_left[k]));
      above_left[k] = up;
      row[i + k] = static_cast<std::uint8_t>(left[k]);
    }
  }
}

template <std::size_t N>
bool unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes) {
  switch (filter) {
    case 0: return true;
    case 1: unfilter_sub<N>(row, bytes); return true;
    case 2: unfilter_up(row, above, bytes); return true;
    case 3: unfilter_average<N>(row, above, bytes); return true;
    case 4: unfilter_paeth<N>(row, above, bytes); return true;
    default: return false;
  }
}

/// Rows of Paeth filtering done side by side: each row's pixels wait on
/// their left neighbour, so one row alone keeps the processor waiting;
/// row r + 1 runs a pixel behind row r, and the chains of up to
/// paeth_group rows overlap.
constexpr std::uint32_t paeth_group = 4;

#if defined(__SSE2__)

/// One pixel of N bytes, widened to 16-bit lanes.
template <std::size_t N>
__m128i load_pixel(const std::uint8_t* p) {
  __m128i v;
  if constexpr (N == 8) {
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (N == 6) {
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 2);
    v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(low)), high, 2);
  } else if constexpr (N == 4) {
    std::uint32_t low;
    std::memcpy(&low, p, 4);
    v = _mm_cvtsi32_si128(static_cast<int>(low));
  } else {
    static_assert(N == 3);
    v = _mm_cvtsi32_si128(static_cast<int>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16));
  }
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

/// The low bytes of the 16-bit lanes of `v`, one pixel of N bytes.
template <std::size_t N>
void store_pixel(std::uint8_t* p, __m128i v) {
  const __m128i packed = _mm_packus_epi16(v, v);
  if constexpr (N == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
  } else {
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
    if constexpr (N == 6) {
      std::memcpy(p, &low, 4);
      const auto high = static_cast<std::uint16_t>(_mm_extract_epi16(packed, 2));
      std::memcpy(p + 4, &high, 2);
    } else if constexpr (N == 4) {
      std::memcpy(p, &low, 4);
    } else {
      p[0] = static_cast<std::uint8_t>(low);
      p[1] = static_cast<std::uint8_t>(low >> 8);
      p[2] = static_cast<std::uint8_t>(low >> 16);
    }
  }
}

inline __m128i absolute(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

inline __m128i choose(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

/// `count` rows (at most paeth_group) of Paeth-filtered bytes, each
/// `scanline` bytes after the one before, the row above the first at
/// `above`, unfiltered in place: the same bytes as unfilter_paeth().
template <std::size_t N>
void unfilter_paeth_rows(std::uint8_t* rows, std::size_t scanline, std::uint32_t count, const std::uint8_t* above,
                         std::size_t bytes) {
  __m128i left[paeth_group], above_left[paeth_group];
  const std::uint8_t* up[paeth_group];
  for (std::uint32_t r = 0; r < count; ++r) {
    left[r] = above_left[r] = _mm_setzero_si128();
    up[r] = r == 0 ? above : rows + (r - 1) * scanline;
  }
  const std::size_t pixels = bytes / N;
  for (std::size_t step = 0; step < pixels + count - 1; ++step) {
    for (std::uint32_t r = 0; r < count; ++r) {
      if (step < r || step - r >= pixels) continue;
      const std::size_t i = (step - r) * N;
      std::uint8_t* at = rows + r * scanline + i;
      const __m128i b = load_pixel<N>(up[r] + i), c = above_left[r], a = left[r];
      const __m128i b_minus_c = _mm_sub_epi16(b, c), a_minus_c = _mm_sub_epi16(a, c);
      // |p - a|, |p - b| and |p - c| for p = a + b - c; ties go to a, then b.
      const __m128i pa = absolute(b_minus_c), pb = absolute(a_minus_c);
      const __m128i pc = absolute(_mm_add_epi16(b_minus_c, a_minus_c));
      const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
      const __m128i nearest = choose(_mm_cmpeq_epi16(least, pa), a, choose(_mm_cmpeq_epi16(least, pb), b, c));
      left[r] = _mm_and_si128(_mm_add_epi16(load_pixel<N>(at), nearest), _mm_set1_epi16(0xFF));
      above_left[r] = b;
      store_pixel<N>(at, left[r]);
    }
  }
}

#endif

/// Unfilters `count` scanlines (filter byte and `row_bytes` bytes) at
/// `rows`, the row above the first at `above` (a scanline too): false on a
/// filter of no known kind. Runs of Paeth rows of 3- to 8-byte pixels go
/// side by side.
bool unfilter_scanlines(std::uint8_t* rows, std::uint32_t count, const std::uint8_t* above, std::size_t row_bytes,
                        std::size_t pixel_bytes) {
  const std::size_t scanline = row_bytes + 1;
  for (std::uint32_t y = 0; y < count;) {
    std::uint8_t* row = rows + y * scanline;
    std::uint32_t run = 1;
#if defined(__SSE2__)
    if (row[0] == 4 && pixel_bytes >= 3) {
      while (run < paeth_group && y + run < count && row[run * scanline] == 4) ++run;
      switch (pixel_bytes) {
        case 3: unfilter_paeth_rows<3>(row + 1, scanline, run, above + 1, row_bytes); break;
        case 4: unfilter_paeth_rows<4>(row + 1, scanline, run, above + 1, row_bytes); break;
        case 6: unfilter_paeth_rows<6>(row + 1, scanline, run, above + 1, row_bytes); break;
        default: unfilter_paeth_rows<8>(row + 1, scanline, run, above + 1, row_bytes); break;
      }
    } else
#endif
        if (!unfilter_png_row(row[0], {row + 1, row_bytes}, {above + 1, row_bytes}, pixel_bytes)) {
      return false;
    }
    above = rows + (y + run - 1) * scanline;
    y += run;
  }
  return true;
}

/// Copies one row into the sink's next row, 16-bit samples to host order
/// when asked.
void put_row(const std::uint8_t* row, const PngImageData& data, RowWriter& writer) {
  if (data.swap_samples) {
    copy_swapping_samples(writer.row(), row, data.row_bytes);
  } else {
    std::memcpy(writer.row(), row, data.row_bytes);
  }
  writer.next();
}

/// Places `count` pixels of PixelBytes bytes, `step` bytes apart.
template <std::size_t PixelBytes>
void scatter_pixels(const std::uint8_t* from, std::uint32_t count, std::uint8_t* to, std::size_t step) {
  for (std::uint32_t i = 0; i < count; ++i, to += step, from += PixelBytes) std::memcpy(to, from, PixelBytes);
}

/// The chunks of the file from the image data on: the IDAT chunks' data
/// handed to zlib as it is needed, each chunk's CRC checked at its end.
class ChunkReader {
public:
  ChunkReader(std::span<const std::uint8_t> file, std::size_t at) : file_(file), at_(at) {
    // libpng has read the first IDAT chunk's length and name.
    left_ = big_endian_32(file_.data() + at - 8);
    crc_ = crc32(0, file_.data() + at - 4, 4);
  }

  /// More of the image data into `stream` (its input is used up): nothing,
  /// or the error when there is none.
  std::optional<std::string> feed(z_stream& stream) {
    while (left_ == 0) {
      if (auto error = end_chunk()) return error;
      std::uint32_t name = 0;
      if (auto error = next_chunk(name)) return error;
      if (name != idat) return "Not enough image data";
    }
    const std::size_t available = file_.size() - at_;
    if (available == 0) return "Unexpected end of file";
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>({left_, available, 1u << 20}));
    stream.next_in = const_cast<Bytef*>(file_.data() + at_);
    stream.avail_in = n;
    crc_ = crc32(crc_, file_.data() + at_, n);
    at_ += n;
    left_ -= n;
    return std::nullopt;
  }

  /// The chunks after the zlib stream's end, up to IEND: the rest of the
  /// IDAT chunks, then the others, their CRCs checked (a damaged
  /// ancillary chunk is passed over, as libpng does).
  std::optional<std::string> read_to_end() {
    for (;;) {
      if (auto error = skip(left_)) return error;
      if (auto error = end_chunk()) return error;
      if (name_ == iend) return std::nullopt;
      std::uint32_t name = 0;
      if (auto error = next_chunk(name)) return error;
      if (name == ihdr) return chunk_name(name) + ": out of place";
    }
  }

private:
  std::optional<std::string> skip(std::uint32_t bytes) {
    if (bytes > file_.size() - at_) return "Unexpected end of file";
    crc_ = crc32(crc_, file_.data() + at_, bytes);
    at_ += bytes;
    left_ = 0;
    return std::nullopt;
  }

  /// The CRC after the current chunk's data.
  std::optional<std::string> end_chunk() {
    if (file_.size() - at_ < 4) return "Unexpected end of file";
    const bool damaged = big_endian_32(file_.data() + at_) != crc_;
    at_ += 4;
    if (damaged && is_critical(name_)) return chunk_name(name_) + ": CRC error";
    return std::nullopt;
  }

  std::optional<std::string> next_chunk(std::uint32_t& name) {
    if (file_.size() - at_ < 8) return "Unexpected end of file";
    const std::uint32_t length = big_endian_32(file_.data() + at_);
    name = big_endian_32(file_.data() + at_ + 4);
    if (length > 0x7FFFFFFFu) return "PNG unsigned integer out of range";
    if (!is_chunk_name(name)) return chunk_name(name) + ": invalid chunk type";
    crc_ = crc32(0, file_.data() + at_ + 4, 4);
    at_ += 8;
    left_ = length;
    name_ = name;
    return std::nullopt;
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_;
  std::uint32_t left_ = 0;  ///< bytes of the current chunk's data not yet read
  std::uint32_t name_ = idat;
  uLong crc_ = 0;
};

/// zlib's message for `code`, or libpng's word for it when zlib gives none.
std::string zlib_error(const z_stream& stream, int code) {
  if (stream.msg != nullptr) return std::string("IDAT: ") + stream.msg;
  switch (code) {
    case Z_NEED_DICT: return "IDAT: missing LZ dictionary";
    case Z_DATA_ERROR: return "IDAT: damaged LZ stream";
    case Z_MEM_ERROR: return "IDAT: insufficient memory";
    case Z_BUF_ERROR: return "IDAT: truncated";
    default: return "IDAT: unexpected zlib return code";
  }
}

/// The image data's scanlines (filter byte and row) as zlib gives them,
/// then the rest of the file checked.
class Scanlines {
public:
  Scanlines(std::span<const std::uint8_t> file, const PngImageData& data)
      : chunks_(file, data.at), scanline_(data.row_bytes + 1) {}
  ~Scanlines() {
    if (open_) inflateEnd(&stream_);
  }
  Scanlines(const Scanlines&) = delete;
  Scanlines& operator=(const Scanlines&) = delete;

  /// The next `bytes` of scanlines into `out`: nothing, or the error.
  std::optional<std::string> next(std::uint8_t* out, std::size_t bytes) {
    if (!open_) {
      // The window size the stream's header gives, as libpng takes it.
      if (inflateInit2(&stream_, 0) != Z_OK) return "IDAT: insufficient memory";
      open_ = true;
    }
    if (auto error = inflate_into(out, bytes)) return error;
    if (stream_.avail_out > 0) return "Not enough image data";
    return std::nullopt;
  }

  /// The rest of the stream, to its end, where zlib checks its Adler-32
  /// (data beyond the rows is passed over, as libpng does), then the
  /// chunks up to IEND, into `scratch` (a scanline).
  std::optional<std::string> finish(std::uint8_t* scratch) {
    while (!ended_) {
      if (auto error = inflate_into(scratch, scanline_)) return error;
    }
    return chunks_.read_to_end();
  }

private:
  /// Inflates into `out` until it is full or the stream ends.
  std::optional<std::string> inflate_into(std::uint8_t* out, std::size_t bytes) {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(bytes);
    while (stream_.avail_out > 0 && !ended_) {
      if (stream_.avail_in == 0) {
        if (auto error = chunks_.feed(stream_)) return error;
        // libpng's own check of the zlib header's window size.
        if (stream_.total_in == 0 && (stream_.next_in[0] >> 4) > 7) return "IDAT: invalid window size (libpng)";
      }
      const int code = inflate(&stream_, Z_NO_FLUSH);
      if (code == Z_STREAM_END) {
        ended_ = true;
      } else if (code != Z_OK) {
        return zlib_error(stream_, code);
      }
    }
    return std::nullopt;
  }

  ChunkReader chunks_;
  std::size_t scanline_;
  z_stream stream_{};
  bool open_ = false, ended_ = false;
};

/// Scanlines inflated ahead on a thread of their own, in a ring of a few
/// batches: the caller unfilters one batch while zlib fills the next.
class ScanlinesAhead {
public:
  struct Batch {
    std::uint8_t* data;
    std::uint32_t rows;
  };

  ScanlinesAhead(std::span<const std::uint8_t> file, const PngImageData& data, std::uint32_t batch_rows,
                 std::span<std::uint8_t> buffers)
      : scanlines_(file, data),
        scanline_(data.row_bytes + 1),
        height_(data.height),
        batch_rows_(batch_rows),
        buffers_(buffers),
        slots_(buffers.size() / (scanline_ * batch_rows)) {
    thread_ = std::thread([this] { produce(); });
  }
  ~ScanlinesAhead() {
    {
      const std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ScanlinesAhead(const ScanlinesAhead&) = delete;
  ScanlinesAhead& operator=(const ScanlinesAhead&) = delete;

  /// The next batch, waiting for it; nothing once every batch was taken or
  /// the producer failed (then error()).
  std::optional<Batch> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return taken_ < published_ || ended_; });
    if (taken_ == published_) return std::nullopt;
    return Batch{slot(taken_), rows_of(taken_)};
  }
  /// The batch from next() is done with.
  void release() {
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }
  /// Why the producer stopped, once next() gave nothing.
  const std::optional<std::string>& error() const { return error_; }

private:
  std::uint8_t* slot(std::size_t batch) { return buffers_.data() + batch % slots_ * scanline_ * batch_rows_; }
  std::uint32_t rows_of(std::size_t batch) const {
    return std::min<std::uint32_t>(batch_rows_, height_ - static_cast<std::uint32_t>(batch * batch_rows_));
  }

  void produce() {
    std::optional<std::string> error;
    try {
      const std::size_t batches = (std::size_t{height_} + batch_rows_ - 1) / batch_rows_;
      for (std::size_t batch = 0; batch < batches && !error; ++batch) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return published_ - taken_ < slots_ || cancelled_; });
          if (cancelled_) return;
        }
        error = scanlines_.next(slot(batch), rows_of(batch) * scanline_);
        if (!error) {
          {
            const std::lock_guard lock(mutex_);
            ++published_;
          }
          changed_.notify_all();
        }
      }
      // The checks after the rows, in a slot the consumer is not reading
      // (the ring has room for one more batch once it has taken them all).
      if (!error) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return published_ - taken_ < slots_ || cancelled_; });
        if (cancelled_) return;
        lock.unlock();
        error = scanlines_.finish(slot(published_));
      }
    } catch (const std::bad_alloc&) {
      error = "insufficient memory";
    }
    {
      const std::lock_guard lock(mutex_);
      error_ = std::move(error);
      ended_ = true;
    }
    changed_.notify_all();
  }

  Scanlines scanlines_;
  std::size_t scanline_;
  std::uint32_t height_, batch_rows_;
  std::span<std::uint8_t> buffers_;
  std::size_t slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t published_ = 0, taken_ = 0;
  bool ended_ = false, cancelled_ = false;
  std::optional<std::string> error_;
  std::thread thread_;
};

/// Bytes of image data from which the scanlines are inflated ahead, when
/// the input has two processors or more.
constexpr std::uint64_t ahead_from_bytes = 4u << 20;
/// Bytes of one batch of scanlines inflated ahead, and batches in the ring.
constexpr std::size_t ahead_batch_bytes = 256u << 10;
constexpr std::size_t ahead_slots = 4;

/// Unfilters `rows` scanlines at `scanlines`, the row above the first at
/// `above` (unfiltered, with its filter byte), into the sink: false on a
/// filter of no known kind.
bool put_scanlines(std::uint8_t* scanlines, std::uint32_t rows, const std::uint8_t* above, const PngImageData& data,
                   RowWriter& writer) {
  if (!unfilter_scanlines(scanlines, rows, above, data.row_bytes, data.pixel_bytes)) return false;
  for (std::uint32_t y = 0; y < rows; ++y) put_row(scanlines + y * (data.row_bytes + 1) + 1, data, writer);
  return true;
}

SinkResult png_failure(const std::string& text) {
  return Unexpected{format_error(ImageFormat::Png, text)};
}

}  // namespace

void copy_swapping_samples(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
  constexpr std::uint64_t low = 0x00FF00FF00FF00FFu;
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, from + i, 8);
    v = ((v & low) << 8) | ((v >> 8) & low);
    std::memcpy(to + i, &v, 8);
  }
  for (; i + 1 < bytes; i += 2) {
    const std::uint8_t high = from[i];
    to[i] = from[i + 1];
    to[i + 1] = high;
  }
}

bool unfilter_png_row(std::uint8_t filter, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous,
                      std::size_t pixel_bytes) {
  std::uint8_t* to = row.data();
  const std::uint8_t* above = previous.data();
  const std::size_t bytes = row.size();
  switch (pixel_bytes) {
    case 1: return unfilter<1>(filter, to, above, bytes);
    case 2: return unfilter<2>(filter, to, above, bytes);
    case 3: return unfilter<3>(filter, to, above, bytes);
    case 4: return unfilter<4>(filter, to, above, bytes);
    case 6: return unfilter<6>(filter, to, above, bytes);
    default: return unfilter<8>(filter, to, above, bytes);
  }
}

void scatter_pass_row(const std::uint8_t* from, std::uint32_t count, int pass, std::size_t pixel_bytes,
                      std::uint8_t* row) {
  std::uint8_t* to = row + static_cast<std::size_t>(PNG_PASS_START_COL(pass)) * pixel_bytes;
  const std::size_t step = pixel_bytes << PNG_PASS_COL_SHIFT(pass);
  switch (pixel_bytes) {
    case 1: scatter_pixels<1>(from, count, to, step); break;
    case 2: scatter_pixels<2>(from, count, to, step); break;
    case 3: scatter_pixels<3>(from, count, to, step); break;
    case 4: scatter_pixels<4>(from, count, to, step); break;
    case 6: scatter_pixels<6>(from, count, to, step); break;
    default: scatter_pixels<8>(from, count, to, step); break;
  }
}

namespace {

// Adam7 data: the first six passes touch only the even rows, which are
// held (row y at y / 2) with each pass's pixels put in place; the last
// pass brings the odd rows whole, so each goes on as it is unfiltered,
// after the even row above it.
SinkResult read_interlaced(std::span<const std::uint8_t> file, const PngImageData& data, RowSink& sink) {
  const std::size_t scanline = data.row_bytes + 1;
  HUELOOM_TRY(held, sink.hold_rows((data.height + 1) / 2));
  const std::size_t bytes = (paeth_group + 1) * scanline;
  HUELOOM_TRY_VOID(sink.charge(bytes));
  std::unique_ptr<std::uint8_t[]> buffer;
  HUELOOM_TRY_VOID(allocating([&] { buffer.reset(new std::uint8_t[bytes]); }));
  std::uint8_t* rows = buffer.get();
  std::uint8_t* above = buffer.get() + paeth_group * scanline;
  Scanlines scanlines(file, data);
  for (int pass = 0; pass < 6; ++pass) {
    const std::uint32_t columns = PNG_PASS_COLS(data.width, pass), count = PNG_PASS_ROWS(data.height, pass);
    if (columns == 0 || count == 0) continue;  // a pass with no pixel has no scanlines
    const std::size_t pass_bytes = std::size_t{columns} * data.pixel_bytes;
    std::memset(above, 0, pass_bytes + 1);
    for (std::uint32_t i = 0; i < count; i += paeth_group) {
      const std::uint32_t group = std::min(paeth_group, count - i);
      if (auto error = scanlines.next(rows, group * (pass_bytes + 1))) return png_failure(*error);
      if (!unfilter_scanlines(rows, group, above, pass_bytes, data.pixel_bytes)) {
        return png_failure("bad adaptive filter value");
      }
      for (std::uint32_t k = 0; k < group; ++k) {
        const std::uint32_t y = PNG_ROW_FROM_PASS_ROW(i + k, pass);
        scatter_pass_row(rows + k * (pass_bytes + 1) + 1, columns, pass, data.pixel_bytes,
                         held.data.data() + std::size_t{y / 2} * data.row_bytes);
      }
      std::memcpy(above, rows + (group - 1) * (pass_bytes + 1), pass_bytes + 1);
    }
  }
  RowWriter writer(sink);
  std::memset(above, 0, scanline);
  const std::uint32_t odd_rows = data.height / 2;
  for (std::uint32_t i = 0; i < odd_rows; i += paeth_group) {
    const std::uint32_t group = std::min(paeth_group, odd_rows - i);
    if (auto error = scanlines.next(rows, group * scanline)) return png_failure(*error);
    if (!unfilter_scanlines(rows, group, above, data.row_bytes, data.pixel_bytes)) {
      return png_failure("bad adaptive filter value");
    }
    for (std::uint32_t k = 0; k < group; ++k) {
      put_row(held.data.data() + std::size_t{i + k} * data.row_bytes, data, writer);  // row 2 (i + k)
      put_row(rows + k * scanline + 1, data, writer);                                 // row 2 (i + k) + 1
    }
    std::memcpy(above, rows + (group - 1) * scanline, scanline);
  }
  if (data.height % 2 == 1) put_row(held.data.data() + std::size_t{odd_rows} * data.row_bytes, data, writer);
  if (auto error = scanlines.finish(rows)) return png_failure(*error);
  writer.flush();
  return std::monostate{};
}

}  // namespace

SinkResult read_png_image_data(std::span<const std::uint8_t> file, const PngImageData& data, RowSink& sink) {
  if (data.interlaced) return read_interlaced(file, data, sink);
  const std::size_t scanline = data.row_bytes + 1;
  const bool ahead =
      sink.limits().decode_threads() >= 2 && std::uint64_t{data.row_bytes} * data.height >= ahead_from_bytes;
  const auto batch_rows =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(ahead_batch_bytes / scanline, 1, data.height));
  // A group of rows and the row above it, or the ring and the last row of
  // the batch before.
  const std::size_t bytes = (ahead ? ahead_slots * batch_rows + 1 : paeth_group + 1) * scanline;
  HUELOOM_TRY_VOID(sink.charge(bytes));
  // Not cleared: every row is written before it is read, but the one above
  // the first.
  std::unique_ptr<std::uint8_t[]> buffer;
  HUELOOM_TRY_VOID(allocating([&] { buffer.reset(new std::uint8_t[bytes]); }));
  const std::span<std::uint8_t> buffers(buffer.get(), bytes);
  RowWriter writer(sink);
  std::uint8_t* above = buffers.data() + bytes - scanline;
  std::memset(above, 0, scanline);
  if (!ahead) {
    Scanlines scanlines(file, data);
    std::uint8_t* rows = buffers.data();
    for (std::uint32_t y = 0; y < data.height; y += paeth_group) {
      const std::uint32_t count = std::min(paeth_group, data.height - y);
      if (auto error = scanlines.next(rows, count * scanline)) return png_failure(*error);
      if (!put_scanlines(rows, count, above, data, writer)) return png_failure("bad adaptive filter value");
      std::memcpy(above, rows + (count - 1) * scanline, scanline);
    }
    if (auto error = scanlines.finish(rows)) return png_failure(*error);
    writer.flush();
    return std::monostate{};
  }
  std::optional<ScanlinesAhead> scanlines;
  try {
    scanlines.emplace(file, data, batch_rows, std::span(buffers.data(), bytes - scanline));
  } catch (const std::system_error&) {
    return png_failure("cannot start a thread");
  }
  while (const std::optional<ScanlinesAhead::Batch> batch = scanlines->next()) {
    if (!put_scanlines(batch->data, batch->rows, above, data, writer)) return png_failure("bad adaptive filter value");
    // The batch's last row is the row above the next batch's first.
    std::memcpy(above, batch->data + (batch->rows - 1) * scanline, scanline);
    scanlines->release();
  }
  if (scanlines->error()) return png_failure(*scanlines->error());
  writer.flush();
  return std::monostate{};
}

}  // namespace hueloom
