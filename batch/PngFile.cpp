// PNG read through libpng (PngWriter.cpp writes them). Errors leave libpng by longjmp; the functions that set the jump point hold
// no objects with destructors, and everything they fill lives in the caller's objects.
// RGB and RGBA images of 8 and 16 bits, not interlaced and without tRNS, take a faster way: libpng
// reads the chunks and hands over the IDAT data, which libdeflate inflates in one call and whose
// rows are unfiltered here. Anything else, or data that does not inflate to the image, is read
// again from the start by libpng alone, which also says what is wrong with a broken file.
#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "batch/ImageFiles.h"
#include "batch/SegmentedInflate.h"

namespace {

// The IDAT data gathered by the fast way.
struct Gathered {
  uint8_t* data;
  size_t capacity;
  size_t size;
};

struct PngContext {
  std::FILE* file;
  char message[200];
  bool inputOutput;  // the message is about reading the file, not its contents
  Gathered* idat;    // when the fast way reads the file
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
  if (context->message[0] == 0) std::snprintf(context->message, sizeof context->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, context->file) == length) return;
  context->inputOutput = true;
  std::snprintf(context->message, sizeof context->message, "%s",
                std::ferror(context->file) ? std::strerror(errno) : "the file ends early (truncated)");
  png_error(png, context->message);
}

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

void ReadMetadata(png_structp png, png_infop info, ImageMetadata* out) {
  ImageMetadata& metadata = *out;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profileLength)) {
    metadata.icc.assign(profile, profile + profileLength);
  }
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(png, info, &exifLength, &exif)) metadata.exif.assign(exif, exif + exifLength);
  png_textp texts = nullptr;
  const int count = png_get_text(png, info, &texts, nullptr);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(texts[i].key, kXmpKeyword) == 0 && texts[i].text != nullptr) {
      metadata.xmp.assign(texts[i].text, texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                             ? texts[i].itxt_length
                                             : texts[i].text_length);
    }
  }
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    metadata.resolutionX = resX * 0.0254;
    metadata.resolutionY = resY * 0.0254;
  }
}

// A libpng reader over the context's file with its handlers; `info` is null when libpng is out of
// memory. Not for functions that set a jump point (those hold no objects with destructors).
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  explicit PngReader(PngContext* context) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, context, OnError, OnWarning);
    info = png ? png_create_info_struct(png) : nullptr;
    if (info) png_set_read_fn(png, context, ReadBytes);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// The IDAT chunks' data, which libpng hands over as chunks the program handles itself.
int OnUserChunk(png_structp png, png_unknown_chunkp chunk) {
  auto* context = static_cast<PngContext*>(png_get_user_chunk_ptr(png));
  if (std::memcmp(chunk->name, "IDAT", 4) != 0) return 0;  // libpng's own handling
  Gathered& idat = *context->idat;
  // The chunks' data is less than the file's size, which the memory holds.
  if (chunk->size > idat.capacity - idat.size) return -1;
  std::memcpy(idat.data + idat.size, chunk->data, chunk->size);
  idat.size += chunk->size;
  return 1;
}

// The fast way's chunks: false when the image is not one for it or libpng fails.
bool ReadFastChunks(png_structp png, png_infop info, DecodedImage* image, std::string* error) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageWidth, kMaxImageHeight);
  png_read_info(png, info);  // up to and with the first IDAT chunk
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if ((colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
      (depth != 8 && depth != 16) || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      png_get_valid(png, info, PNG_INFO_tRNS)) {
    return false;
  }
  ImageShape shape;
  shape.width = int32_t(png_get_image_width(png, info));
  shape.height = int32_t(png_get_image_height(png, info));
  shape.channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  shape.depth = depth;
  if (!AllocatePadded(shape, &image->pixels, error)) return false;
  png_read_end(png, info);  // the other IDAT chunks and the chunks after them
  return true;
}

#if defined(__SSE2__)
// Sub, Average and Paeth a pixel at a time, its bytes as 16-bit lanes of one register: these
// filters depend on the pixel to the left, which keeps a plain loop to a byte at a time.
template <int kType, size_t pixel>
void UnfilterPixels(const uint8_t* in, const uint8_t* above, size_t begin, size_t end,
                    uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(0xff);
  // Pixels are moved as 4 or 8 bytes while these stay inside the stretch (the bytes past the
  // pixel are the next one's, written again by it), the last ones as they are.
  constexpr size_t kWide = pixel <= 4 ? 4 : 8;
  const auto load = [&](const uint8_t* at, auto size) {
    uint64_t value = 0;
    std::memcpy(&value, at, decltype(size)::value);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(value)), zero);
  };
  using Pixel = std::integral_constant<size_t, pixel>;
  // Left and upper left, unfiltered.
  __m128i a = begin == 0 ? zero : load(out + begin - pixel, Pixel());
  __m128i c = begin == 0 || kType == 1 ? zero : load(above + begin - pixel, Pixel());
  const auto step = [&](size_t i, auto size) {
    constexpr size_t kSize = decltype(size)::value;
    const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i x = load(in + i, size);
    __m128i predicted;
    if (kType == 1) {
      predicted = a;
    } else {
      const __m128i b = load(above + i, size);
      if (kType == 3) {
        predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
      } else {
        const __m128i pa = absolute(_mm_sub_epi16(b, c));
        const __m128i pb = absolute(_mm_sub_epi16(a, c));
        const __m128i pc = absolute(_mm_add_epi16(_mm_sub_epi16(a, c), _mm_sub_epi16(b, c)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i isA = _mm_cmpeq_epi16(smallest, pa);
        const __m128i isB = _mm_andnot_si128(isA, _mm_cmpeq_epi16(smallest, pb));
        const __m128i isC = _mm_andnot_si128(_mm_or_si128(isA, isB), _mm_set1_epi16(-1));
        predicted = _mm_or_si128(_mm_or_si128(_mm_and_si128(isA, a), _mm_and_si128(isB, b)),
                                 _mm_and_si128(isC, c));
      }
      c = b;
    }
    // Only the pixel's own lanes count from here on: a keeps the rest, which no lane reads.
    a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
    const uint64_t value = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(a, zero)));
    std::memcpy(out + i, &value, kSize);
  };
  size_t i = begin;
  for (; i + kWide <= end; i += pixel) step(i, std::integral_constant<size_t, kWide>());
  for (; i < end; i += pixel) step(i, Pixel());
}
#endif

// Reverses one row's filter over its bytes begin..end - 1 (a whole number of pixels): out gets
// the row from its filtered bytes in, given the row above (zeros for the first) and out's bytes
// before begin. The type is 0 to 4, checked before.
void UnfilterRow(int type, const uint8_t* in, const uint8_t* above, size_t begin, size_t end,
                 size_t pixel, uint8_t* out) {
  const size_t head = std::max(begin, std::min(pixel, end));  // bytes with no pixel to the left
#if defined(__SSE2__)
  using Unfilter = void (*)(const uint8_t*, const uint8_t*, size_t, size_t, uint8_t*);
  // By filter type (Sub, Average, Paeth) and pixel size (3, 4, 6, 8 bytes).
  static const Unfilter kUnfilters[3][4] = {
      {UnfilterPixels<1, 3>, UnfilterPixels<1, 4>, UnfilterPixels<1, 6>, UnfilterPixels<1, 8>},
      {UnfilterPixels<3, 3>, UnfilterPixels<3, 4>, UnfilterPixels<3, 6>, UnfilterPixels<3, 8>},
      {UnfilterPixels<4, 3>, UnfilterPixels<4, 4>, UnfilterPixels<4, 6>, UnfilterPixels<4, 8>}};
  const int size = pixel == 3 ? 0 : pixel == 4 ? 1 : pixel == 6 ? 2 : pixel == 8 ? 3 : -1;
  if (size >= 0 && (type == 1 || type == 3 || type == 4)) {
    kUnfilters[type == 1 ? 0 : type - 2][size](in, above, begin, end, out);
    return;
  }
#endif
  switch (type) {
    case 0:
      std::memcpy(out + begin, in + begin, end - begin);
      return;
    case 1:
      for (size_t i = begin; i < head; ++i) out[i] = in[i];
      for (size_t i = head; i < end; ++i) out[i] = uint8_t(in[i] + out[i - pixel]);
      return;
    case 2:
      for (size_t i = begin; i < end; ++i) out[i] = uint8_t(in[i] + above[i]);
      return;
    case 3:
      for (size_t i = begin; i < head; ++i) out[i] = uint8_t(in[i] + (above[i] >> 1));
      for (size_t i = head; i < end; ++i) {
        out[i] = uint8_t(in[i] + ((out[i - pixel] + above[i]) >> 1));
      }
      return;
    case 4:
      for (size_t i = begin; i < head; ++i) out[i] = uint8_t(in[i] + above[i]);
      for (size_t i = head; i < end; ++i) {
        out[i] = uint8_t(in[i] + PaethPredictor(out[i - pixel], above[i], above[i - pixel]));
      }
      return;
  }
}

// Waits until an atomic counter reaches a value, which another thread is bound to bring it to.
void AwaitAtLeast(const std::atomic<int32_t>& counter, int32_t value) {
  for (int32_t spins = 0; counter.load(std::memory_order_acquire) < value; ++spins) {
    if (spins >= 200) std::this_thread::yield();
  }
}

// The filtered rows, inflated into the end of the image's memory, unfiltered to their places by
// the decoding thread and any threads lent to it. The threads take the rows in order and each
// row in stretches, a stretch once the row above is unfiltered past it. A row and its margins
// lie before its filtered bytes, over only those of rows at least `gap` above it (fewest for
// the last row), so a row starts once the row that far above is read. 16-bit rows are
// unfiltered as the file's bytes in place and converted by the thread of the row below, once
// that row has used them.
class Unfiltering {
 public:
  Unfiltering(const PaddedImage& image, const uint8_t* filtered)
      : image_(image),
        filtered_(filtered),
        height_(image.shape.height),
        pixel_(size_t(image.shape.PixelBytes())),
        bytes_(size_t(image.shape.width) * pixel_),
        zeros_(bytes_, 0),
        state_(new std::atomic<int32_t>[size_t(image.shape.height)]) {
    const uint8_t* reach = image.Row(height_ - 1) + bytes_ + kMarginAfter * pixel_;
    const ptrdiff_t into = reach - filtered;  // into the filtered rows
    gap_ = into <= 0 ? height_ : height_ - 1 - int32_t((into - 1) / ptrdiff_t(bytes_ + 1));
    // As many stretches as rows may be in progress at once, of 1 KB at least.
    stretches_ = std::max(1, std::min<int32_t>(gap_, int32_t(bytes_ / kStretchBytes)));
    stretch_ = (bytes_ / pixel_ + size_t(stretches_) - 1) / size_t(stretches_) * pixel_;
    for (int32_t y = 0; y < height_; ++y) state_[y].store(0, std::memory_order_relaxed);
  }

  // Lets the threads take the rows above `rows`, whose filtered bytes are final.
  void Allow(int32_t rows) { allowed_.store(rows, std::memory_order_release); }

  // Unfilters the next row allowed and not taken yet; false when there is none.
  bool UnfilterNext() {
    int32_t y = next_.load();
    do {
      if (y >= allowed_.load(std::memory_order_acquire)) return false;
    } while (!next_.compare_exchange_weak(y, y + 1));
    Row(y);
    done_.fetch_add(1, std::memory_order_release);
    return true;
  }

  // Takes no more rows, and returns once the rows taken are done with.
  void Stop() {
    const int32_t taken = std::min(next_.exchange(height_), height_);
    AwaitAtLeast(done_, taken);
  }

  // The most rows in progress at once: one a stretch behind the other.
  int32_t RowsAtOnce() const { return std::min(stretches_, height_); }

  // Rows from the top that are final, with their margins.
  int32_t FinalRows() {
    while (final_ < height_ && state_[final_].load(std::memory_order_acquire) > stretches_) {
      ++final_;
    }
    return final_;
  }

 private:
  static constexpr size_t kStretchBytes = 1024;

  void Row(int32_t y) {
    if (y >= gap_) AwaitAtLeast(state_[y - gap_], stretches_);
    const uint8_t* in = filtered_ + size_t(y) * (bytes_ + 1);
    uint8_t* out = image_.Row(y);
    const uint8_t* above = y == 0 ? zeros_.data() : image_.Row(y - 1);
    for (int32_t s = 0; s < stretches_; ++s) {
      if (y > 0) AwaitAtLeast(state_[y - 1], s + 1);
      const size_t begin = size_t(s) * stretch_;
      UnfilterRow(in[0], in + 1, above, begin, std::min(bytes_, begin + stretch_), pixel_, out);
      state_[y].store(s + 1, std::memory_order_release);
    }
    if (image_.shape.depth == 8) {
      Finish(y);
    } else {
      if (y > 0) Finish(y - 1);
      if (y == height_ - 1) Finish(y);
    }
  }

  // The row's 16-bit samples into the machine's order, and its margins.
  void Finish(int32_t y) {
    uint8_t* row = image_.Row(y);
    if (image_.shape.depth == 16) {
      for (size_t i = 0; i < bytes_; i += 2) {
        uint16_t sample;
        std::memcpy(&sample, row + i, 2);
        sample = uint16_t(sample << 8 | sample >> 8);
        std::memcpy(row + i, &sample, 2);
      }
    }
    FinishDecodedRow(image_, y);
    state_[y].store(stretches_ + 1, std::memory_order_release);
  }

  const PaddedImage& image_;
  const uint8_t* filtered_;
  const int32_t height_;
  const size_t pixel_, bytes_;
  const std::vector<uint8_t> zeros_;
  // By row: its stretches unfiltered, one more once it is final.
  const std::unique_ptr<std::atomic<int32_t>[]> state_;
  int32_t gap_ = 1, stretches_ = 1;
  size_t stretch_ = 0;
  std::atomic<int32_t> allowed_{0}, next_{0}, done_{0};  // rows allowed, taken, done with
  int32_t final_ = 0;  // the decoding thread's
};

enum class Inflated { rows, notFast, corrupt };

// Filtered bytes from which the data is inflated in segments, and their size.
constexpr size_t kSegmentedBytes = size_t(4) << 20;
constexpr size_t kSegmentBytes = size_t(256) << 10;

// The fast way's pixels from the IDAT data: notFast when it does not inflate to the image's rows
// before any is told of, corrupt when after.
Inflated InflateRows(const uint8_t* idat, size_t size, DecodedImage* image,
                     const RowsReady* ready, const LendThreads* lend) {
  const ImageShape& shape = image->pixels.shape;
  const size_t bytes = size_t(shape.width) * size_t(shape.PixelBytes());
  const size_t length = (bytes + 1) * size_t(shape.height);
  // The filtered rows are inflated into the end of the image's own memory, and each row is
  // unfiltered to its place: a padded row is longer than a filtered one, so a row and its
  // margins end before the next filtered row starts.
  const size_t storage = (size_t(shape.height) + kMarginBefore + kMarginAfter) *
                         size_t(image->pixels.rowBytes);
  uint8_t* filtered = image->pixels.storage.get() + storage - length;
  std::shared_ptr<Unfiltering> unfiltering;
  try {
    unfiltering = std::make_shared<Unfiltering>(image->pixels, filtered);
  } catch (const std::bad_alloc&) {
    return Inflated::notFast;
  }

  // Told of the rows as they are final, 32 at a time at least; of the rows above the image,
  // copies of the first, from the first time on. Those below come last: until then their
  // memory holds filtered rows not read yet.
  int32_t told = -1;
  const auto tell = [&] {
    if (!ready) return;
    if (told < 0) {
      (*ready)(image->pixels, 0);
      told = 0;
    }
    const int32_t rows = unfiltering->FinalRows();
    if (rows == shape.height || rows < told + 32) return;
    if (told == 0) FillMarginRowsAbove(image->pixels);
    (*ready)(image->pixels, rows);
    told = rows;
  };
  // The rows in the bytes inflated for good, checked for their filter type, then given to the
  // threads.
  int32_t checked = 0;
  const auto settled = [&](size_t inflated, bool) {
    const int32_t rows = int32_t(inflated / (bytes + 1));
    for (; checked < rows; ++checked) {
      if (filtered[size_t(checked) * (bytes + 1)] > 4) return false;
    }
    if (rows > 0) tell();  // the first call before any row is unfiltered
    unfiltering->Allow(rows);
    if (lend && unfiltering->RowsAtOnce() > 1) {
      const auto unfilter = [unfiltering] {
        while (unfiltering->UnfilterNext()) {
        }
      };
      (*lend)(unfilter, unfiltering->RowsAtOnce() - 1);
    }
    return true;
  };

  // A large image's data is inflated in segments, whose rows lent threads unfilter meanwhile.
  const SegmentedInflate segmented =
      lend && length >= kSegmentedBytes
          ? InflateInSegments(idat, size, filtered, length, kSegmentBytes, *lend,
                              settled)
          : SegmentedInflate::notStarted;
  if (segmented == SegmentedInflate::failed) {
    unfiltering->Stop();
    return told < 0 ? Inflated::notFast : Inflated::corrupt;
  }
  if (segmented == SegmentedInflate::notStarted) {
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>
        decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    size_t used = 0, inflated = 0;  // data after the zlib stream is ignored, as libpng does
    if (!decompressor ||
        libdeflate_zlib_decompress_ex(decompressor.get(), idat, size, filtered,
                                      length, &used, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != length || !settled(length, true)) {
      return Inflated::notFast;
    }
  }
  while (unfiltering->UnfilterNext()) tell();
  unfiltering->Stop();
  if (told <= 0) FillMarginRowsAbove(image->pixels);
  FillMarginRowsBelow(image->pixels);
  if (ready) (*ready)(image->pixels, shape.height);
  return Inflated::rows;
}

// The fast way; notFast when the file has to be read by libpng alone.
Inflated DecodeFast(std::FILE* file, DecodedImage* image, const RowsReady* ready,
                const LendThreads* lend) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return Inflated::notFast;
  // Kept from file to file up to kKeptScratchBytes.
  thread_local KeptMemory kept;
  struct Trim {
    ~Trim() { kept.Trim(kKeptScratchBytes); }
  } trim;
  Gathered idat = {kept.Get(size_t(status.st_size)), size_t(status.st_size), 0};
  if (idat.data == nullptr) return Inflated::notFast;
  PngContext context = {file, {0}, false, &idat};
  const PngReader reader(&context);
  png_structp png = reader.png;
  png_infop info = reader.info;
  if (info == nullptr) return Inflated::notFast;
  static const png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kIdat, 1);
  png_set_read_user_chunk_fn(png, &context, OnUserChunk);
  // An IDAT chunk is handed over whole: as large as the file allows, not libpng's 8 MB.
  png_set_chunk_malloc_max(png, std::max<png_alloc_size_t>(8000000, png_alloc_size_t(status.st_size)));
  std::string error;
  if (!ReadFastChunks(png, info, image, &error)) return Inflated::notFast;
  const Inflated inflated = InflateRows(idat.data, idat.size, image, ready, lend);
  if (inflated == Inflated::rows) ReadMetadata(png, info, &image->metadata);
  return inflated;
}

bool ReadRows(png_structp png, png_infop info, DecodedImage* image, std::string* error) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageWidth, kMaxImageHeight);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    *error = "a grey image: the filter works on RGB images (convert it to RGB first)";
    return false;
  }
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const int depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  if (depth == 16) png_set_swap(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);

  ImageShape shape;
  shape.width = int32_t(png_get_image_width(png, info));
  shape.height = int32_t(png_get_image_height(png, info));
  shape.channels = png_get_channels(png, info);
  shape.depth = depth;
  if (shape.channels != 3 && shape.channels != 4) {
    *error = "an unsupported PNG pixel layout";
    return false;
  }
  if (!AllocatePadded(shape, &image->pixels, error)) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t y = 0; y < shape.height; ++y) {
      png_read_row(png, image->pixels.Row(y), nullptr);
      if (passes == 1) FinishDecodedRow(image->pixels, y);
    }
  }
  if (passes > 1) {
    for (int32_t y = 0; y < shape.height; ++y) FinishDecodedRow(image->pixels, y);
  }
  FillMarginRows(image->pixels);
  // Chunks after the image data (EXIF and text may stand there) count as well.
  png_read_end(png, info);

  ReadMetadata(png, info, &image->metadata);
  return true;
}

std::string Reason(const PngContext& context, const char* what) {
  if (context.inputOutput) return context.message;
  return std::string(what) + (context.message[0] ? context.message : "unknown error");
}

}  // namespace

bool DecodePng(std::FILE* file, DecodedImage* image, std::string* error, const RowsReady* ready,
               const LendThreads* lend) {
  image->format = FileFormat::png;
  const Inflated fast = DecodeFast(file, image, ready, lend);
  if (fast == Inflated::rows) return true;
  if (fast == Inflated::corrupt) {
    // Found when some rows were told of already: the pixels stay where they are.
    *error = "corrupt PNG: the image data does not inflate to the image";
    return false;
  }
  image->pixels = PaddedImage();
  image->metadata = ImageMetadata();
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  std::clearerr(file);
  PngContext context = {file, {0}, false, nullptr};
  const PngReader reader(&context);
  if (reader.info == nullptr) {
    *error = "out of memory";
    return false;
  }
  error->clear();
  const bool ok = ReadRows(reader.png, reader.info, image, error);
  if (!ok && error->empty()) *error = Reason(context, "corrupt PNG: ");
  image->format = FileFormat::png;
  return ok;
}
