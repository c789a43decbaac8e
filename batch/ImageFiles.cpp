/*
 * Routes reading and writing to the PNG, TIFF and JPEG codecs and looks after the file descriptor
 * on the way. Reading picks the codec from the first bytes, while the file name's extension is
 * looked at only by FormatFromName. Writing goes through SplitForEncoding, then CompressPiece on
 * each piece, then WriteImage; a caller can run the first two itself and hand over the finished
 * pieces, or leave them all to WriteImage. The TIFF codec takes the raw descriptor, the PNG and
 * JPEG ones a stdio stream made from it, so ownership passes on at different points.
 */
#include "batch/ImageFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <strings.h>

namespace {

// The path must be longer than the suffix, so a bare ".png" has no format.
bool EndsWith(const std::string& path, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return path.size() > length && strcasecmp(path.c_str() + path.size() - length, suffix) == 0;
}

// Each length check comes before its memcmp, since a short file fills only part of the caller's
// buffer.
FileFormat FormatFromSignature(const uint8_t* bytes, size_t length) {
  if (length >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return FileFormat::png;
  // Either byte order, "II" or "MM"; '*' (42) marks classic TIFF and '+' (43) BigTIFF.
  if (length >= 4 && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0 ||
                      std::memcmp(bytes, "II+\0", 4) == 0 || std::memcmp(bytes, "MM\0+", 4) == 0)) {
    return FileFormat::tiff;
  }
  if (length >= 3 && std::memcmp(bytes, "\xff\xd8\xff", 3) == 0) return FileFormat::jpeg;
  return FileFormat::unknown;
}

}  // namespace

FileFormat FormatFromName(const std::string& path) {
  if (EndsWith(path, ".png")) return FileFormat::png;
  if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) return FileFormat::tiff;
  if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) return FileFormat::jpeg;
  return FileFormat::unknown;
}

const char* FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::png: return "PNG";
    case FileFormat::tiff: return "TIFF";
    case FileFormat::jpeg: return "JPEG";
    case FileFormat::unknown: break;
  }
  return "unknown";
}

bool ReadImage(const std::string& path, DecodedImage* image, std::string* error,
               const RowsReady* ready, const LendThreads* lend) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  uint8_t signature[8];
  // pread leaves the file offset at 0, so the decoder still starts at the first byte.
  const ssize_t length = pread(fd, signature, sizeof signature, 0);
  const FileFormat format = FormatFromSignature(signature, length > 0 ? size_t(length) : 0);
  if (format == FileFormat::unknown) {
    close(fd);
    *error = length < 0 ? std::strerror(errno)
                        : length == 0 ? "an empty file" : "not a PNG, TIFF or JPEG file";
    return false;
  }
  if (format == FileFormat::tiff) return DecodeTiff(fd, path, image, error);  // closes fd
  // From here the stream owns fd and fclose closes it; only when fdopen fails is fd closed
  // directly.
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  const bool ok = format == FileFormat::png ? DecodePng(file, image, error, ready, lend)
                                            : DecodeJpeg(file, image, error);
  std::fclose(file);
  return ok;
}

// Only JPEG is restricted here. Depth is tested first, so a 16-bit image with alpha gets the
// reason about depth.
bool FormatHolds(FileFormat format, const ImageShape& shape, std::string* reason) {
  if (format == FileFormat::jpeg && shape.depth != 8) {
    *reason = "JPEG holds 8 bits per sample; write this 16-bit image as PNG or TIFF";
    return false;
  }
  if (format == FileFormat::jpeg && shape.channels != 3) {
    *reason = "JPEG has no alpha channel; write this image as PNG or TIFF";
    return false;
  }
  return true;
}

std::vector<EncodedPiece> SplitForEncoding(FileFormat format, const PackedImage& image,
                                           const EncodeOptions& options, int32_t count) {
  int32_t rows = 0;
  if (format == FileFormat::png) rows = PngPieceRows(image, count);
  if (format == FileFormat::tiff && options.tiffCompression != TiffCompression::none) {
    rows = TiffStripRows(image);
  }
  // Zero rows stands for a format written in one go, and returning here also keeps the loop below
  // from running forever.
  if (rows == 0) return {};
  const int32_t height = image.shape.height;
  std::vector<EncodedPiece> pieces;
  for (int32_t first = 0; first < height; first += rows) {
    EncodedPiece piece;
    piece.first = first;
    // The last piece takes what is left: height 150 with 64 rows gives 0..64, 64..128 and
    // 128..150, the last one final.
    piece.last = std::min(height, first + rows);
    piece.final = piece.last == height;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

bool CompressPiece(FileFormat format, const PackedImage& image, const EncodeOptions& options,
                   EncodedPiece* piece) {
  // Every format but PNG goes to the TIFF strips, so call this only for pieces that
  // SplitForEncoding returned.
  return format == FileFormat::png ? CompressPngPiece(image, options.pngCompression, piece)
                                   : CompressTiffStrip(image, options.tiffCompression, piece);
}

bool WriteImage(int fd, const std::string& name, FileFormat format, const PackedImage& image,
                const ImageMetadata& metadata, const EncodeOptions& options, std::string* error,
                const std::vector<EncodedPiece>* given) {
  // Declared at function level because pieces below may refer to it until the encoder is done.
  std::vector<EncodedPiece> own;
  if (given == nullptr) {
    own = SplitForEncoding(format, image, options, 1);
    for (EncodedPiece& piece : own) {
      if (!CompressPiece(format, image, options, &piece)) {
        // No encoder has taken fd over yet, so it is closed here.
        close(fd);
        *error = "out of memory for the encoder";
        return false;
      }
    }
  }
  const std::vector<EncodedPiece>& pieces = given ? *given : own;
  if (format == FileFormat::tiff) {
    return EncodeTiff(fd, name, image, metadata, options.tiffCompression, pieces, error);
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
    return false;
  }
  bool ok = format == FileFormat::png
                ? WritePng(file, image, metadata, pieces, error)
                : EncodeJpeg(file, image, metadata, options.jpegQuality, error);
  // fclose flushes the last buffered bytes, so a full disk may show up only here. It runs even
  // after a failed encode, whose own error is then kept.
  if (std::fclose(file) != 0 && ok) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    ok = false;
  }
  return ok;
}
