// PNG, TIFF and JPEG files for the batch tool: decoding straight into the padded layout that the
// engine reads, and encoding the filtered rows with the input's metadata. Every failure comes
// with a reason in plain words; the caller adds the file's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/batch/BatchImage.h"

enum class FileFormat { unknown, png, tiff, jpeg };

enum class TiffCompression { none, lzw, deflate };

struct DecodedImage {
  PaddedImage pixels;
  ImageMetadata metadata;
  FileFormat format = FileFormat::unknown;
  TiffCompression tiffCompression = TiffCompression::lzw;  // a TIFF input's own, when one of ours
};

struct EncodeOptions {
  int32_t jpegQuality = 90;
  TiffCompression tiffCompression = TiffCompression::lzw;
};

// The format a file name asks for by its extension (.png; .tif, .tiff; .jpg, .jpeg; any case).
FileFormat FormatFromName(const std::string& path);
const char* FormatName(FileFormat format);

// Reads and decodes a file; the format comes from its first bytes, not its name.
bool ReadImage(const std::string& path, DecodedImage* image, std::string* error);

// Whether a format can hold an image of this shape; the reason when not.
bool FormatHolds(FileFormat format, const ImageShape& shape, std::string* reason);

// Encodes into the open file descriptor fd, which it always closes. name is for messages.
bool WriteImage(int fd, const std::string& name, FileFormat format, const PackedImage& image,
                const ImageMetadata& metadata, const EncodeOptions& options, std::string* error);

// The format-specific halves, for ReadImage and WriteImage.
bool DecodePng(std::FILE* file, DecodedImage* image, std::string* error);
bool DecodeJpeg(std::FILE* file, DecodedImage* image, std::string* error);
bool DecodeTiff(int fd, const std::string& name, DecodedImage* image, std::string* error);
bool EncodePng(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
               std::string* error);
bool EncodeJpeg(std::FILE* file, const PackedImage& image, const ImageMetadata& metadata,
                int32_t quality, std::string* error);
bool EncodeTiff(int fd, const std::string& name, const PackedImage& image,
                const ImageMetadata& metadata, TiffCompression compression, std::string* error);
