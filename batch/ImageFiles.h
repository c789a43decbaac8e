// PNG, TIFF and JPEG files for the batch tool: decoding straight into the padded layout that the
// engine reads, and encoding the filtered rows with the input's metadata. Every failure comes
// with a reason in plain words; the caller adds the file's name.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/BatchImage.h"

enum class FileFormat { unknown, png, tiff, jpeg };

enum class TiffCompression { none, lzw, deflate };

struct DecodedImage {
  PaddedImage pixels;
  ImageMetadata metadata;
  FileFormat format = FileFormat::unknown;
  TiffCompression tiffCompression = TiffCompression::lzw;  // a TIFF input's own, when one of ours
};

struct EncodeOptions {
  int32_t pngCompression = 2;  // libdeflate level 0..9
  int32_t jpegQuality = 90;
  TiffCompression tiffCompression = TiffCompression::lzw;
};

// The format a file name asks for by its extension (.png; .tif, .tiff; .jpg, .jpeg; any case).
FileFormat FormatFromName(const std::string& path);
const char* FormatName(FileFormat format);

// Told by a decoder, while it decodes, how many rows from the top are final in `pixels`, with
// their margins and the margin rows above the image; the last call, with the height, comes once
// the rows below are filled too. Its first call (rows 0) comes once the shape is known. A decoder
// that calls it does not move the pixels after; should it fail after (PNG data that goes wrong
// far into a large image), nothing of it works on them any more when it returns.
using RowsReady = std::function<void(const PaddedImage& pixels, int32_t rows)>;

// Lends a decoder other threads: runs `work` on as many as `count` of those idle now, while the
// decoder goes on, and returns how many (none when every thread is busy). `work` may start
// after the decoder has returned, and then does nothing.
using LendThreads = std::function<int32_t(const std::function<void()>& work, int32_t count)>;

// Reads and decodes a file; the format comes from its first bytes, not its name. ready, when
// given, may be told of the rows as they are decoded (PNG's fast way does); lend, when given,
// may be asked for threads (the same).
bool ReadImage(const std::string& path, DecodedImage* image, std::string* error,
               const RowsReady* ready = nullptr, const LendThreads* lend = nullptr);

// Whether a format can hold an image of this shape; the reason when not.
bool FormatHolds(FileFormat format, const ImageShape& shape, std::string* reason);

// PNG and compressed TIFF are compressed in pieces that threads work on apart: runs of rows,
// for PNG each filtered and deflated into its stretch of the image's one zlib stream, for TIFF
// each one strip.
struct EncodedPiece {
  int32_t first = 0;  // rows first..last - 1
  int32_t last = 0;
  bool final = false;  // the image's last piece
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  uint32_t adler = 1;   // PNG: the Adler-32 of the piece's filtered rows
  uint64_t length = 0;  // PNG: their byte count
};

// The pieces of an image in a format, about `count` of them; none when the format is written
// in one go (JPEG, uncompressed TIFF).
std::vector<EncodedPiece> SplitForEncoding(FileFormat format, const PackedImage& image,
                                           const EncodeOptions& options, int32_t count);
// False only when memory runs out.
bool CompressPiece(FileFormat format, const PackedImage& image, const EncodeOptions& options,
                   EncodedPiece* piece);

// Encodes into the open file descriptor fd, which it always closes. name is for messages. The
// pieces, when given, are those of SplitForEncoding, all compressed; else this compresses them.
bool WriteImage(int fd, const std::string& name, FileFormat format, const PackedImage& image,
                const ImageMetadata& metadata, const EncodeOptions& options, std::string* error,
                const std::vector<EncodedPiece>* pieces = nullptr);

// The format-specific halves, for ReadImage and WriteImage.
bool DecodePng(std::FILE* file, DecodedImage* image, std::string* error,
               const RowsReady* ready = nullptr, const LendThreads* lend = nullptr);
bool DecodeJpeg(std::FILE* file, DecodedImage* image, std::string* error);
bool DecodeTiff(int fd, const std::string& name, DecodedImage* image, std::string* error);
bool EncodeJpeg(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
                int32_t quality, std::string* error);
// Uncompressed when strips is empty; else from those strips.
bool EncodeTiff(int fd, const std::string& name, const PackedImage& image,
                const ImageMetadata& metadata, TiffCompression compression,
                const std::vector<EncodedPiece>& strips, std::string* error);
// Rows of the PNG pieces: at least 64, for about `count` of them; compressed at libdeflate's
// level 0..9.
int32_t PngPieceRows(const PackedImage& image, int32_t count);
bool CompressPngPiece(const PackedImage& image, int32_t level, EncodedPiece* piece);
// Makes a complete raw deflate stream of *size bytes into one that ends on a byte boundary
// without a final block, so that more blocks can follow: clears the last block's final bit and
// appends an empty stored block (at most 5 bytes past *size). False when the bytes are not one
// whole deflate stream.
bool EndDeflateUnfinished(uint8_t* bytes, size_t* size);
bool WritePng(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
              const std::vector<EncodedPiece>& pieces, std::string* error);
// The most scratch memory of the PNG reader's and writer's that a thread keeps from file to file,
// so that a batch does not have the system clear fresh pages for every file.
constexpr size_t kKeptScratchBytes = size_t(64) << 20;
// PNG's Paeth predictor of a byte from the bytes to its left (a), above (b) and above left (c).
inline int PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}
// Rows of the TIFF strips: about 256 KB each; compressed with the horizontal predictor, in LZW
// or Deflate.
int32_t TiffStripRows(const PackedImage& image);
bool CompressTiffStrip(const PackedImage& image, TiffCompression compression,
                       EncodedPiece* strip);
