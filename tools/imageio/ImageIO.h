// Image files for our tools: PNG (8 or 16 bits per channel, RGB or RGBA) and binary PPM (P6) and
// PAM (P7) with maxval 255 or 65535. Portable: no platform headers.
//
// 16-bit samples go to the host's range and back through hostapi/HostSamples.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/HostSamples.h"

enum ImageFormat : int32_t {
  imageFormatUnknown = 0,
  imageFormatPNG = 1,
  imageFormatPPM = 2,  // binary P6, RGB only
  imageFormatPAM = 3,  // P7, RGB or RGB_ALPHA
};

// Result codes of the image functions.
enum : int32_t {
  imageOk = 0,
  imageErrOpen = -1,         // the file cannot be opened, read or written
  imageErrFormat = -2,       // not a file we read, or its contents are malformed
  imageErrUnsupported = -3,  // a valid file of a kind we do not handle (maxval, channels...)
  imageErrTooLarge = -4,     // dimensions beyond what the tools handle
};

// Largest width and height we accept: the host interface's coordinates are 16-bit.
constexpr int32_t kMaxImageDimension = 32767;

// An image as stored in a file: rows top to bottom, samples interleaved (R, G, B[, A]), values
// in the file's range: 0..255 for depth 8, 0..65535 for depth 16.
struct ImageFile {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 3 (RGB) or 4 (RGBA)
  int32_t depth = 0;     // 8 or 16 bits per sample
  std::vector<uint16_t> samples;
};

// The format a file name asks for, by its extension (.png, .ppm, .pam; any case).
ImageFormat ImageFormatFromPath(const std::string& path);

// Decodes a PNG, PPM or PAM held in memory (the format is found from the contents).
int32_t DecodeImage(const uint8_t* data, size_t size, ImageFile* image, std::string* error);
// Encodes an image; PPM refuses 4 channels rather than drop the alpha.
int32_t EncodeImage(const ImageFile& image, ImageFormat format, std::vector<uint8_t>* bytes,
                    std::string* error);

// A whole file's bytes.
int32_t ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes a file whole or leaves it as it was: the bytes go to PATH.part, which then takes its
// name.
int32_t WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string* error);

int32_t ReadImageFile(const std::string& path, ImageFile* image, std::string* error);
// Writes in the format of the path's extension. The file is written whole or not at all
// replaced: the bytes go to a temporary file next to it, which then takes its name.
int32_t WriteImageFile(const std::string& path, const ImageFile& image, std::string* error);

// Host samples of an image, interleaved: bytes for depth 8, native uint16 words 0..32768 for
// depth 16 (rowBytes = width * channels * depth / 8).
std::vector<uint8_t> HostBytesFromImage(const ImageFile& image);
// The reverse: fills image->samples from host samples laid out as above (16-bit host values
// above 32768 are taken as 32768). image's width, height, channels and depth must be set;
// hostBytes must hold the whole image.
void ImageFromHostBytes(const uint8_t* hostBytes, ImageFile* image);

// Checks that an image's fields are consistent (sizes, channels, depth, sample range).
int32_t ValidateImage(const ImageFile& image, std::string* error);
