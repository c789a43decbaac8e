// PNG written in pieces that any thread can compress: each piece is a run of rows, row-filtered
// and deflated on its own into a stretch of the one zlib stream of the image. A piece ends on a
// byte boundary (a sync flush), starts with the 32 KB of filtered data before it as its
// dictionary, so that it compresses as it would inside one stream, and carries the Adler-32 of
// its data, which the writer combines into the stream's.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "batch/ImageFiles.h"

namespace {

// The ICC profile's level; the image's is the caller's choice.
constexpr int kLevel = 6;
constexpr size_t kWindow = 32768;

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
                       [](int a, int b, int c) {
                         const int pa = std::abs(b - c), pb = std::abs(a - c);
                         const int pc = std::abs(a + b - 2 * c);
                         return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
                       });
  int best = 0;
  for (int type = 1; type < 5; ++type) {
    if (sums[type] < sums[best]) best = type;
  }
  out[0] = uint8_t(best);
  std::memcpy(out + 1, candidates + size_t(best) * bytes, bytes);
}

// Filters rows first..last - 1 one after the other; emit(data, length) receives each.
template <typename Emit>
bool FilterRows(const PackedImage& image, int32_t first, int32_t last, Emit emit) {
  const size_t bytes = size_t(image.rowBytes);
  const size_t pixel = size_t(image.shape.PixelBytes());
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[bytes * 8 + 1]);
  if (!scratch) return false;
  uint8_t* previous = scratch.get();
  uint8_t* current = previous + bytes;
  uint8_t* candidates = current + bytes;
  uint8_t* out = candidates + 5 * bytes;
  if (first > 0) {
    PngOrderRow(image, first - 1, previous);
  } else {
    std::memset(previous, 0, bytes);
  }
  for (int32_t y = first; y < last; ++y) {
    PngOrderRow(image, y, current);
    FilterRow(current, previous, bytes, pixel, candidates, out);
    emit(out, bytes + 1);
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
  uLong crc = crc32(0, header + 4, 4);
  for (const auto& part : parts) {
    crc = crc32_z(crc, static_cast<const Bytef*>(part.first), part.second);
  }
  uint8_t trailer[4];
  Put32(trailer, uint32_t(crc));
  if (!PutBytes(file, header, 8, error)) return false;
  for (const auto& part : parts) {
    if (!PutBytes(file, part.first, part.second, error)) return false;
  }
  return PutBytes(file, trailer, 4, error);
}

}  // namespace

bool CompressPngPiece(const PackedImage& image, int32_t level, EncodedPiece* piece) {
  const size_t streamRow = size_t(image.rowBytes) + 1;
  piece->size = 0;
  piece->adler = adler32(0, nullptr, 0);
  piece->length = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  struct End {
    z_stream* stream;
    ~End() { deflateEnd(stream); }
  } end{&stream};

  // The dictionary: the filtered stream just before the piece.
  if (piece->first > 0) {
    const int32_t rows =
        std::min<int32_t>(piece->first, int32_t((kWindow + streamRow - 1) / streamRow));
    std::vector<uint8_t> before;
    before.reserve(size_t(rows) * streamRow);
    if (!FilterRows(image, piece->first - rows, piece->first, [&](const uint8_t* data, size_t n) {
          before.insert(before.end(), data, data + n);
        })) {
      return false;
    }
    const size_t keep = std::min(before.size(), kWindow);
    deflateSetDictionary(&stream, before.data() + before.size() - keep, uInt(keep));
  }

  const uint64_t input = uint64_t(piece->last - piece->first) * streamRow;
  // Room for the worst case, left uninitialised: pages that stay unused are never touched.
  const size_t room = size_t(deflateBound(&stream, uLong(input))) + 64;
  piece->bytes.reset(new (std::nothrow) uint8_t[room]);
  if (!piece->bytes) return false;
  stream.next_out = piece->bytes.get();
  stream.avail_out = uInt(room);
  bool ok = FilterRows(image, piece->first, piece->last, [&](const uint8_t* data, size_t n) {
    piece->adler = adler32_z(piece->adler, data, n);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = uInt(n);
    while (stream.avail_in > 0 && stream.avail_out > 0) deflate(&stream, Z_NO_FLUSH);
  });
  const int result = deflate(&stream, piece->final ? Z_FINISH : Z_SYNC_FLUSH);
  ok = ok && stream.avail_in == 0 && (piece->final ? result == Z_STREAM_END : result == Z_OK);
  piece->size = room - stream.avail_out;
  piece->length = input;
  return ok;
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
