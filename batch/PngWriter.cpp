// PNG written in pieces that any thread can compress: each piece is a run of rows, row-filtered
// and deflated on its own (libdeflate, no dictionary) into a stretch of the one zlib stream of
// the image. libdeflate ends every stream with a final block; a piece that is not the image's
// last has that block's final bit cleared and an empty stored block appended, so that it ends
// on a byte boundary and the next piece's blocks follow it. Each piece carries the Adler-32 of
// its data, which the writer combines into the stream's.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "batch/DeflateWalk.h"
#include "batch/ImageFiles.h"

namespace {

// The ICC profile's level; the image's is the caller's choice.
constexpr int kLevel = 6;

// One row in PNG byte order (16-bit samples big-endian) into out.
void PngOrderRow(const PackedImage& image, int32_t y, uint8_t* out) {
  const uint8_t* row = image.Row(y);
  const size_t bytes = size_t(image.rowBytes);
  if (image.shape.depth == 8) {
    std::memcpy(out, row, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; i += 2) {
    out[i] = row[i + 1];
    out[i + 1] = row[i];
  }
}

// One filter over a row: out[i] = row[i] - predict(a, b, c), with a the byte one pixel to the
// left, b the byte above and c the byte above a (zero outside the row); returns the sum of the
// results' magnitudes taken as signed bytes. Plain loops, which the compiler vectorises.
template <typename Predict>
uint64_t FilterWith(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixel,
                    uint8_t* out, Predict predict) {
  uint64_t sum = 0;
  const size_t head = pixel < bytes ? pixel : bytes;
  for (size_t i = 0; i < head; ++i) {
    out[i] = uint8_t(row[i] - predict(0, previous[i], 0));
    sum += uint64_t(std::abs(int(int8_t(out[i]))));
  }
  // At most 128 per byte: a row of 262 144 bytes sums to less than 2^32.
  uint32_t rest = 0;
  for (size_t i = head; i < bytes; ++i) {
    out[i] = uint8_t(row[i] - predict(row[i - pixel], previous[i], previous[i - pixel]));
    rest += uint32_t(std::abs(int(int8_t(out[i]))));
  }
  return sum + rest;
}

// Filters row (previous: the row above, or zeros) with the filter whose bytes, taken as signed,
// have the smallest sum of magnitudes, as libpng chooses; out gets the type byte and the bytes.
// candidates holds 5 rows of scratch.
void FilterRow(const uint8_t* row, const uint8_t* previous, size_t bytes, size_t pixel,
               uint8_t* candidates, uint8_t* out) {
  uint64_t sums[5];
  sums[0] = FilterWith(row, previous, bytes, pixel, candidates,
                       [](int, int, int) { return 0; });
  sums[1] = FilterWith(row, previous, bytes, pixel, candidates + bytes,
                       [](int a, int, int) { return a; });
  sums[2] = FilterWith(row, previous, bytes, pixel, candidates + 2 * bytes,
                       [](int, int b, int) { return b; });
  sums[3] = FilterWith(row, previous, bytes, pixel, candidates + 3 * bytes,
                       [](int a, int b, int) { return (a + b) >> 1; });
  sums[4] = FilterWith(row, previous, bytes, pixel, candidates + 4 * bytes,
                       [](int a, int b, int c) { return PaethPredictor(a, b, c); });
  int best = 0;
  for (int type = 1; type < 5; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  out[0] = uint8_t(best);
  std::memcpy(out + 1, candidates + size_t(best) * bytes, bytes);
}

// Filters rows first..last - 1 one after the other into out, each its type byte and its bytes.
bool FilterRows(const PackedImage& image, int32_t first, int32_t last, uint8_t* out) {
  const size_t bytes = size_t(image.rowBytes);
  const size_t pixel = size_t(image.shape.PixelBytes());
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[bytes * 7]);
  if (!scratch) return false;
  uint8_t* previous = scratch.get();
  uint8_t* current = previous + bytes;
  uint8_t* candidates = current + bytes;
  if (first > 0) {
    PngOrderRow(image, first - 1, previous);
  } else {
    std::memset(previous, 0, bytes);
  }
  for (int32_t y = first; y < last; ++y, out += bytes + 1) {
    PngOrderRow(image, y, current);
    FilterRow(current, previous, bytes, pixel, candidates, out);
    std::swap(previous, current);
  }
  return true;
}

bool PutBytes(std::FILE* file, const void* data, size_t length, std::string* error) {
  if (length == 0 || std::fwrite(data, 1, length, file) == length) return true;
  *error = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

void Put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24);
  at[1] = uint8_t(value >> 16);
  at[2] = uint8_t(value >> 8);
  at[3] = uint8_t(value);
}

// A chunk whose data is the concatenation of the parts.
bool PutChunk(std::FILE* file, const char* type,
              std::initializer_list<std::pair<const void*, size_t>> parts, std::string* error) {
  size_t length = 0;
  for (const auto& part : parts) length += part.second;
  uint8_t header[8];
  Put32(header, uint32_t(length));
  std::memcpy(header + 4, type, 4);
  // libdeflate's CRC-32 (carry-less multiplication where the processor has it): the image data's
  // chunk is checksummed on one thread, after the last piece is compressed.
  uint32_t crc = libdeflate_crc32(0, header + 4, 4);
  for (const auto& part : parts) crc = libdeflate_crc32(crc, part.first, part.second);
  uint8_t trailer[4];
  Put32(trailer, crc);
  if (!PutBytes(file, header, 8, error)) return false;
  for (const auto& part : parts) {
    if (!PutBytes(file, part.first, part.second, error)) return false;
  }
  return PutBytes(file, trailer, 4, error);
}

// A libdeflate compressor of a level, one per thread, kept from piece to piece.
libdeflate_compressor* Compressor(int32_t level) {
  struct Cache {
    libdeflate_compressor* compressor = nullptr;
    int32_t level = -1;
    ~Cache() { libdeflate_free_compressor(compressor); }
  };
  thread_local Cache cache;
  if (cache.level != level) {
    libdeflate_free_compressor(cache.compressor);
    cache.compressor = libdeflate_alloc_compressor(level);
    cache.level = cache.compressor ? level : -1;
  }
  return cache.compressor;
}

}  // namespace

bool EndDeflateUnfinished(uint8_t* bytes, size_t* size) {
  const std::unique_ptr<DeflateWalk> walk(new (std::nothrow) DeflateWalk(bytes, *size));
  if (!walk) return false;
  uint64_t lastBlock = 0;  // where the final block starts
  for (bool final = false; !final;) {
    lastBlock = walk->At();
    if (!walk->Block(&final)) return false;
  }
  const uint64_t at = walk->At();  // the stream's end
  if ((at + 7) / 8 != *size) return false;
  bytes[lastBlock / 8] &= uint8_t(~(1u << (lastBlock % 8)));  // not the final block
  // An empty stored block (header 000, then to the byte boundary, LEN 0, NLEN 0xffff), its
  // header in the last byte's unused bits when three fit there.
  size_t length = *size;
  const int used = int(at % 8);
  if (used != 0) bytes[length - 1] &= uint8_t((1u << used) - 1);
  if (used == 0 || used > 5) bytes[length++] = 0;
  static const uint8_t kStored[4] = {0, 0, 0xff, 0xff};
  std::memcpy(bytes + length, kStored, 4);
  *size = length + 4;
  return true;
}

bool CompressPngPiece(const PackedImage& image, int32_t level, EncodedPiece* piece) {
  const size_t streamRow = size_t(image.rowBytes) + 1;
  const size_t input = size_t(piece->last - piece->first) * streamRow;
  piece->size = 0;
  piece->length = input;
  // The filtered rows, in memory this thread keeps from piece to piece (up to
  // kKeptScratchBytes).
  thread_local KeptMemory kept;
  struct Trim {
    ~Trim() { kept.Trim(kKeptScratchBytes); }
  } trim;
  uint8_t* const filtered = kept.Get(input);
  libdeflate_compressor* compressor = Compressor(level);
  if (filtered == nullptr || compressor == nullptr) return false;
  if (!FilterRows(image, piece->first, piece->last, filtered)) return false;
  piece->adler = libdeflate_adler32(1, filtered, input);
  // Room for the worst case and the stored block, left uninitialised: pages that stay unused
  // are never touched.
  const size_t room = libdeflate_deflate_compress_bound(compressor, input) + 5;
  piece->bytes.reset(new (std::nothrow) uint8_t[room]);
  if (!piece->bytes) return false;
  piece->size =
      libdeflate_deflate_compress(compressor, filtered, input, piece->bytes.get(), room - 5);
  if (piece->size == 0) return false;
  return piece->final || EndDeflateUnfinished(piece->bytes.get(), &piece->size);
}

int32_t PngPieceRows(const PackedImage& image, int32_t count) {
  count = std::max(1, count);
  return std::max(64, (image.shape.height + count - 1) / count);
}

bool WritePng(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
              const std::vector<EncodedPiece>& pieces, std::string* error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!PutBytes(file, kSignature, 8, error)) return false;
  uint8_t header[13];
  Put32(header, uint32_t(image.shape.width));
  Put32(header + 4, uint32_t(image.shape.height));
  header[8] = uint8_t(image.shape.depth);
  header[9] = image.shape.channels == 4 ? 6 : 2;  // RGB with alpha, RGB
  header[10] = header[11] = header[12] = 0;       // deflate, adaptive filters, not interlaced
  if (!PutChunk(file, "IHDR", {{header, 13}}, error)) return false;

  if (!metadata.icc.empty()) {
    std::vector<uint8_t> packed(compressBound(uLong(metadata.icc.size())));
    uLongf length = uLongf(packed.size());
    if (compress2(packed.data(), &length, metadata.icc.data(), uLong(metadata.icc.size()),
                  kLevel) != Z_OK) {
      *error = "cannot compress the ICC profile";
      return false;
    }
    static const char kName[] = "ICC profile\0";  // name, terminator, method 0
    if (!PutChunk(file, "iCCP", {{kName, sizeof kName}, {packed.data(), length}}, error)) {
      return false;
    }
  }
  if (metadata.resolutionX > 0 && metadata.resolutionY > 0) {
    uint8_t physical[9];
    Put32(physical, uint32_t(std::lround(metadata.resolutionX / 0.0254)));
    Put32(physical + 4, uint32_t(std::lround(metadata.resolutionY / 0.0254)));
    physical[8] = 1;  // per metre
    if (!PutChunk(file, "pHYs", {{physical, 9}}, error)) return false;
  }
  if (!metadata.exif.empty() &&
      !PutChunk(file, "eXIf", {{metadata.exif.data(), metadata.exif.size()}}, error)) {
    return false;
  }
  if (!metadata.xmp.empty()) {
    // Keyword, terminator, not compressed, method 0, empty language and translated keyword.
    static const char kKeyword[] = "XML:com.adobe.xmp\0\0\0\0";
    if (!PutChunk(file, "iTXt", {{kKeyword, sizeof kKeyword}, {metadata.xmp.data(), metadata.xmp.size()}},
                  error)) {
      return false;
    }
  }

  // The zlib stream: its header, the pieces in order, the combined Adler-32.
  static const uint8_t kZlibHeader[2] = {0x78, 0x9c};
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const EncodedPiece& piece = pieces[i];
    adler = adler32_combine64(adler, piece.adler, z_off64_t(piece.length));
    uint8_t trailer[4];
    Put32(trailer, uint32_t(adler));
    const bool last = i + 1 == pieces.size();
    // Chunks of at most 1 GB.
    constexpr size_t kChunk = size_t(1) << 30;
    size_t at = 0;
    do {
      const size_t length = std::min(kChunk, piece.size - at);
      const bool first = i == 0 && at == 0;
      const bool end = last && at + length == piece.size;
      if (!PutChunk(file, "IDAT",
                    {{kZlibHeader, first ? size_t(2) : 0}, {piece.bytes.get() + at, length},
                     {trailer, end ? size_t(4) : 0}},
                    error)) {
        return false;
      }
      at += length;
    } while (at < piece.size);
  }
  return PutChunk(file, "IEND", {}, error);
}
