// PNG through stb (the 16-bit PNG writer is ours, over stb's zlib compressor), PPM and PAM by hand.
#include "ImageIO.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Defined in StbImplementation.c, with no shared header to check the parameters: a signature
// changed there must be changed here by hand. The buffer returned belongs to the caller, who
// releases it with free.
extern "C" unsigned char* hg_zlib_compress(unsigned char* data, int dataLength, int* outLength,
                                           int quality);
extern "C" void hg_stbi_clear_failure(void);

namespace {

int32_t Fail(std::string* error, int32_t code, const std::string& text) {
  if (error) *error = text;
  return code;
}

// Each factor is widened before multiplying, since the product can pass the int32_t range: 32767 x
// 32767 x 4 is 4294705156, which still fits 32 unsigned bits. No field may be negative.
size_t SampleCount(const ImageFile& image) {
  return size_t(image.width) * size_t(image.height) * size_t(image.channels);
}

bool DimensionsFit(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageDimension && height <= kMaxImageDimension;
}

// ---- PNG ----

// A PNG decoder failure as "malformed PNG: REASON"; the decoder does not give a reason for
// every failure.
int32_t FailPNG(std::string* error) {
  // The decoder keeps this reason between calls, so DecodePNG clears it before decoding; otherwise
  // a failure without a reason would show an older one.
  const char* reason = stbi_failure_reason();
  return Fail(error, imageErrFormat,
              std::string("malformed PNG: ") +
                  (reason != nullptr && *reason != '\0' ? reason : "the decoder gave no reason"));
}

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The decoder sizes a chunk's buffer by the length the chunk states before it reads the data:
// every chunk up to the image end must lie within the file, so that no stated length makes it
// allocate more than the file holds.
bool ChunkRunsPastTheEnd(const uint8_t* data, size_t size, std::string* error) {
  // Chunks start after the 8-byte signature. The caller must pass at least 8 bytes, or size - at
  // would wrap around; DecodeImage checks this.
  size_t at = 8;
  // A length and a type are enough for the decoder to make room.
  while (size - at >= 8) {
    const uint32_t length = ReadBE32(data + at);
    // A chunk takes 12 bytes besides its data: length, type and checksum. Testing for those first
    // keeps size - at - 12 from wrapping. With 40 bytes left, a length of 28 passes and 29 fails.
    if (size - at < 12 || length > size - at - 12) {
      Fail(error, imageErrFormat,
           "malformed PNG: the chunk at byte " + std::to_string(at) + " runs past the end of the file");
      return true;
    }
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    // The test above keeps this step within size. An IHDR chunk at byte 8 with 13 data bytes puts
    // the next chunk at 33.
    at += 12 + size_t(length);
  }
  return false;
}

// The decoder copies an IDAT chunk's data into a buffer it allocates for the first chunk with
// data: an empty IDAT before that one would be copied, zero bytes, to a null pointer. Empty IDAT
// chunks add nothing to the image data, so the file goes to the decoder without them: in
// *withoutEmpty, and true, when it has any. The chunks up to the image end lie within the file.
bool DropEmptyDataChunks(const uint8_t* data, size_t size, std::vector<uint8_t>* withoutEmpty) {
  withoutEmpty->clear();
  // copiedTo is the end of the part of the file already copied or skipped. Zero also means that no
  // empty chunk was found, which is unambiguous because a dropped chunk ends at byte 20 or later.
  size_t at = 8, copiedTo = 0;
  while (size - at >= 12) {
    const uint32_t length = ReadBE32(data + at);
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
    if (length == 0 && std::memcmp(data + at + 4, "IDAT", 4) == 0) {
      // Copies what lies between the previous dropped chunk and this one; the first time that
      // includes the signature. For an empty IDAT at byte 33, bytes 0 to 32 are copied and copying
      // resumes at 45.
      withoutEmpty->insert(withoutEmpty->end(), data + copiedTo, data + at);
      copiedTo = at + 12;
    }
    at += 12 + size_t(length);
  }
  if (copiedTo == 0) return false;
  withoutEmpty->insert(withoutEmpty->end(), data + copiedTo, data + size);
  return true;
}

int32_t DecodePNG(const uint8_t* file, size_t fileSize, ImageFile* image, std::string* error) {
  // stb takes the length as an int, so a larger file has to be refused before the conversion
  // below; dropping chunks only makes the data shorter.
  if (fileSize > size_t(INT_MAX)) return Fail(error, imageErrTooLarge, "PNG file too large");
  if (ChunkRunsPastTheEnd(file, fileSize, error)) return imageErrFormat;
  std::vector<uint8_t> withoutEmpty;
  // Must follow the chunk check, since this walk does not test the stated lengths itself.
  // withoutEmpty has to live until decoding ends, because data may point into it.
  const bool dropped = DropEmptyDataChunks(file, fileSize, &withoutEmpty);
  const uint8_t* data = dropped ? withoutEmpty.data() : file;
  const size_t size = dropped ? withoutEmpty.size() : fileSize;
  const int length = int(size);
  int width = 0, height = 0, fileChannels = 0;
  hg_stbi_clear_failure();
  // Reads the size without decoding the pixels, so an oversized image is refused before memory is
  // taken for it.
  if (!stbi_info_from_memory(data, length, &width, &height, &fileChannels)) return FailPNG(error);
  if (!DimensionsFit(width, height))
    return Fail(error, imageErrTooLarge,
                "PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: width and height must be 1.." + std::to_string(kMaxImageDimension));
  // Gray is widened to RGB; an alpha sample (gray+alpha, RGBA, transparency chunk) is kept.
  const int channels = (fileChannels == 2 || fileChannels == 4) ? 4 : 3;
  const bool sixteen = stbi_is_16_bit_from_memory(data, length) != 0;
  int w = 0, h = 0, n = 0;
  void* pixels =
      sixteen ? static_cast<void*>(stbi_load_16_from_memory(data, length, &w, &h, &n, channels))
              : static_cast<void*>(stbi_load_from_memory(data, length, &w, &h, &n, channels));
  if (!pixels) return FailPNG(error);
  image->width = w;
  image->height = h;
  image->channels = channels;
  image->depth = sixteen ? 16 : 8;
  image->samples.resize(SampleCount(*image));
  if (sixteen) {
    std::memcpy(image->samples.data(), pixels, image->samples.size() * 2);
  } else {
    const uint8_t* bytes = static_cast<const uint8_t*>(pixels);
    for (size_t i = 0; i < image->samples.size(); ++i) image->samples[i] = bytes[i];
  }
  stbi_image_free(pixels);
  return imageOk;
}

// Pass 0 as crc to begin. The value is inverted on entry and on exit, so a returned checksum can
// be passed back in to continue over further bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  static uint32_t table[256];
  static bool ready = false;
  if (!ready) {
    // Each entry is one byte value taken through eight single-bit steps, low bit first, so the
    // loop below can handle a whole byte at a time.
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBE32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char type[4], const uint8_t* data, size_t size) {
  PutBE32(out, uint32_t(size));
  // An index rather than a pointer, because the insertions below may move the vector's storage.
  const size_t typeAt = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + size);
  // The checksum covers the 4 type bytes and the data but not the length, hence size + 4 from
  // typeAt. For IEND it covers the type alone.
  PutBE32(out, Crc32(out->data() + typeAt, size + 4, 0));
}

// 16-bit PNG: every row with filter 0 (none), samples big-endian, one IDAT chunk.
int32_t EncodePNG16(const ImageFile& image, std::vector<uint8_t>* bytes, std::string* error) {
  // The extra byte is the filter type that starts each row. A row of 2 RGB pixels takes 2 x 3 x 2
  // + 1 = 13 bytes.
  const size_t rowBytes = size_t(image.width) * size_t(image.channels) * 2 + 1;
  std::vector<uint8_t> raw(rowBytes * size_t(image.height));
  if (raw.size() > size_t(INT_MAX)) return Fail(error, imageErrTooLarge, "image too large");
  const uint16_t* sample = image.samples.data();
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = raw.data() + size_t(y) * rowBytes;
    *row++ = 0;
    // row is now past the filter byte. With rowBytes 13, i runs from 0 to 10 in steps of 2 and
    // writes six samples. sample runs on from row to row, as image.samples has no gaps.
    for (size_t i = 0; i + 1 < rowBytes; i += 2, ++sample) {
      row[i] = uint8_t(*sample >> 8);
      row[i + 1] = uint8_t(*sample);
    }
  }
  int compressedSize = 0;
  unsigned char* compressed = hg_zlib_compress(raw.data(), int(raw.size()), &compressedSize, 8);
  if (!compressed) return Fail(error, imageErrOpen, "PNG compression failed");

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bytes->assign(kSignature, kSignature + 8);
  std::vector<uint8_t> header;
  PutBE32(&header, uint32_t(image.width));
  PutBE32(&header, uint32_t(image.height));
  header.push_back(16);                           // bit depth
  header.push_back(image.channels == 4 ? 6 : 2);  // colour type: RGBA or RGB
  header.push_back(0);                            // deflate
  header.push_back(0);                            // adaptive filtering
  header.push_back(0);                            // no interlace
  PutChunk(bytes, "IHDR", header.data(), header.size());
  PutChunk(bytes, "IDAT", compressed, size_t(compressedSize));
  PutChunk(bytes, "IEND", nullptr, 0);
  free(compressed);
  return imageOk;
}

// Output callback for stb: context is the vector EncodePNG8 passes in. It appends, so the output
// may arrive in several pieces, and the vector must start empty.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

int32_t EncodePNG8(const ImageFile& image, std::vector<uint8_t>* bytes, std::string* error) {
  // Narrowing to bytes loses nothing, because EncodeImage calls ValidateImage first and that
  // refuses 8-bit images with samples above 255.
  std::vector<uint8_t> pixels(image.samples.begin(), image.samples.end());
  bytes->clear();
  if (!stbi_write_png_to_func(AppendBytes, bytes, image.width, image.height, image.channels,
                              pixels.data(), image.width * image.channels))
    return Fail(error, imageErrOpen, "PNG encoding failed");
  return imageOk;
}

// ---- PPM and PAM ----

// Reads the header tokens of a netpbm file: words separated by white space, '#' comments to the
// end of the line.
struct HeaderReader {
  const uint8_t* data;
  size_t size;
  size_t at;

  void SkipSpaceAndComments() {
    // A comment is skipped up to its newline, which the next pass takes as white space. Blanks and
    // comments may therefore alternate freely; at ends on a word or at size.
    while (at < size) {
      if (data[at] == '#') {
        while (at < size && data[at] != '\n') ++at;
      } else if (std::isspace(data[at])) {
        ++at;
      } else {
        break;
      }
    }
  }
  // Returns an empty string at the end of the data. The character that ends the word stays unread,
  // which DecodePPM needs for its check after maxval. Of a word longer than 64 characters, the
  // rest comes out as the next word.
  std::string Word() {
    SkipSpaceAndComments();
    std::string word;
    while (at < size && !std::isspace(data[at]) && data[at] != '#' && word.size() < 64)
      word.push_back(char(data[at++]));
    return word;
  }
  // A decimal number of at most 9 digits; -1 when there is none.
  int64_t Number() {
    const std::string word = Word();
    // Nine digits keep the value at 999999999 or less, which also fits int32_t. A sign is not a
    // digit, so "-5" is malformed and -1 can only mean failure.
    if (word.empty() || word.size() > 9) return -1;
    int64_t value = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  }
};

int32_t ReadNetpbmSamples(const uint8_t* data, size_t size, size_t at, int64_t width,
                          int64_t height, int64_t channels, int64_t maxval, ImageFile* image,
                          std::string* error) {
  if (!DimensionsFit(width, height))
    return Fail(error, imageErrTooLarge,
                "image of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels: width and height must be 1.." + std::to_string(kMaxImageDimension));
  if (maxval != 255 && maxval != 65535)
    return Fail(error, imageErrUnsupported,
                "maxval " + std::to_string(maxval) + " is not supported (255 or 65535)");
  image->width = int32_t(width);
  image->height = int32_t(height);
  image->channels = int32_t(channels);
  image->depth = maxval == 255 ? 8 : 16;
  const size_t count = SampleCount(*image);
  const size_t bytesPerSample = image->depth / 8;
  // Testing at first keeps size - at from wrapping. The check precedes the allocation, so a short
  // file cannot ask for a large buffer: 2 x 2 RGB at 16 bits is 12 samples and needs 24 bytes.
  // Bytes after the last pixel are ignored.
  if (at > size || (size - at) / bytesPerSample < count)
    return Fail(error, imageErrFormat, "the file ends before its last pixel");
  image->samples.resize(count);
  const uint8_t* p = data + at;
  for (size_t i = 0; i < count; ++i, p += bytesPerSample)
    image->samples[i] = bytesPerSample == 1 ? p[0] : uint16_t((p[0] << 8) | p[1]);
  return imageOk;
}

int32_t DecodePPM(const uint8_t* data, size_t size, ImageFile* image, std::string* error) {
  HeaderReader reader{data, size, 2};
  const int64_t width = reader.Number();
  const int64_t height = reader.Number();
  const int64_t maxval = reader.Number();
  // Exactly one white-space character separates the header from the samples.
  if (width < 0 || height < 0 || maxval < 0 || reader.at >= size || !std::isspace(data[reader.at]))
    return Fail(error, imageErrFormat, "malformed PPM header");
  // Only that one character is skipped, because the first sample byte may itself have the value of
  // a white-space character, such as 10 or 32.
  return ReadNetpbmSamples(data, size, reader.at + 1, width, height, 3, maxval, image, error);
}

int32_t DecodePAM(const uint8_t* data, size_t size, ImageFile* image, std::string* error) {
  HeaderReader reader{data, size, 2};
  // -1 marks a field not given, and Number returns the same for a bad one, so one test after the
  // loop catches both. Keys may come in any order; a repeated key takes its last value.
  int64_t width = -1, height = -1, depth = -1, maxval = -1;
  std::string tupleType;
  for (;;) {
    const std::string key = reader.Word();
    if (key.empty()) return Fail(error, imageErrFormat, "malformed PAM header: no ENDHDR");
    if (key == "ENDHDR") break;
    if (key == "WIDTH") {
      width = reader.Number();
    } else if (key == "HEIGHT") {
      height = reader.Number();
    } else if (key == "DEPTH") {
      depth = reader.Number();
    } else if (key == "MAXVAL") {
      maxval = reader.Number();
    } else if (key == "TUPLTYPE") {
      tupleType = reader.Word();
    } else {
      return Fail(error, imageErrFormat, "malformed PAM header: unknown line " + key);
    }
  }
  while (reader.at < size && data[reader.at] != '\n') ++reader.at;  // the rest of ENDHDR's line
  // at is on the newline that ends the ENDHDR line, or equal to size if there was none; the
  // samples start one byte later.
  if (width < 0 || height < 0 || depth < 0 || maxval < 0 || reader.at >= size)
    return Fail(error, imageErrFormat, "malformed PAM header");
  if (depth != 3 && depth != 4)
    return Fail(error, imageErrUnsupported,
                "PAM depth " + std::to_string(depth) + " is not supported (3 or 4)");
  return ReadNetpbmSamples(data, size, reader.at + 1, width, height, depth, maxval, image, error);
}

void EncodeNetpbmSamples(const ImageFile& image, std::vector<uint8_t>* bytes) {
  for (uint16_t sample : image.samples) {
    if (image.depth == 16) bytes->push_back(uint8_t(sample >> 8));
    bytes->push_back(uint8_t(sample));
  }
}

std::string Lower(std::string text) {
  // The cast is needed because a plain char above 127 may be negative, and tolower is undefined
  // for negative values other than EOF.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ImageFormat ImageFormatFromPath(const std::string& path) {
  // A separator after the last dot means that the dot belongs to a directory: "out.d/image" has no
  // extension, whereas "out.d/image.PNG" gives PNG.
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos)
    return imageFormatUnknown;
  const std::string extension = Lower(path.substr(dot + 1));
  if (extension == "png") return imageFormatPNG;
  if (extension == "ppm") return imageFormatPPM;
  if (extension == "pam") return imageFormatPAM;
  return imageFormatUnknown;
}

int32_t ValidateImage(const ImageFile& image, std::string* error) {
  if (!DimensionsFit(image.width, image.height))
    return Fail(error, imageErrTooLarge,
                "width and height must be 1.." + std::to_string(kMaxImageDimension));
  if (image.channels != 3 && image.channels != 4)
    return Fail(error, imageErrUnsupported, "images have 3 or 4 channels");
  if (image.depth != 8 && image.depth != 16)
    return Fail(error, imageErrUnsupported, "images have 8 or 16 bits per sample");
  // The tests above come first so that SampleCount multiplies bounded, positive values. The
  // encoders walk samples by the image size and rely on this match.
  if (image.samples.size() != SampleCount(image))
    return Fail(error, imageErrFormat, "the sample count does not match the image size");
  if (image.depth == 8)
    for (uint16_t sample : image.samples)
      if (sample > 255) return Fail(error, imageErrFormat, "an 8-bit sample exceeds 255");
  return imageOk;
}

int32_t DecodeImage(const uint8_t* data, size_t size, ImageFile* image, std::string* error) {
  *image = ImageFile();
  // The 8-byte minimum is also what the chunk walks need to begin at byte 8. Four bytes of the
  // signature are compared here; the decoder checks the rest.
  if (size >= 8 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
    return DecodePNG(data, size, image, error);
  if (size >= 3 && data[0] == 'P' && data[1] == '6' && std::isspace(data[2]))
    return DecodePPM(data, size, image, error);
  if (size >= 3 && data[0] == 'P' && data[1] == '7' && std::isspace(data[2]))
    return DecodePAM(data, size, image, error);
  return Fail(error, imageErrFormat, "not a PNG, binary PPM (P6) or PAM (P7) file");
}

int32_t EncodeImage(const ImageFile& image, ImageFormat format, std::vector<uint8_t>* bytes,
                    std::string* error) {
  bytes->clear();
  if (const int32_t result = ValidateImage(image, error)) return result;
  const int maxval = image.depth == 8 ? 255 : 65535;
  // The longest header, a PAM of 32767 x 32767 RGBA at 16 bits, is 75 characters, so it fits with
  // its terminator.
  char header[160];
  switch (format) {
    case imageFormatPNG:
      return image.depth == 8 ? EncodePNG8(image, bytes, error) : EncodePNG16(image, bytes, error);
    case imageFormatPPM:
      if (image.channels != 3)
        return Fail(error, imageErrUnsupported,
                    "PPM holds RGB only: write an image with alpha as PNG or PAM");
      std::snprintf(header, sizeof header, "P6\n%d %d\n%d\n", int(image.width), int(image.height),
                    maxval);
      bytes->assign(header, header + std::strlen(header));
      EncodeNetpbmSamples(image, bytes);
      return imageOk;
    case imageFormatPAM:
      std::snprintf(header, sizeof header,
                    "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n",
                    int(image.width), int(image.height), int(image.channels), maxval,
                    image.channels == 4 ? "RGB_ALPHA" : "RGB");
      bytes->assign(header, header + std::strlen(header));
      EncodeNetpbmSamples(image, bytes);
      return imageOk;
    default:
      return Fail(error, imageErrUnsupported, "unknown image format (use .png, .ppm or .pam)");
  }
}

int32_t ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(error, imageErrOpen, "cannot open " + path);
  bytes->clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Fail(error, imageErrOpen, "cannot read " + path);
  return imageOk;
}

int32_t WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string* error) {
  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return Fail(error, imageErrOpen, "cannot create " + temporary);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered data may be written only in fclose, so its result counts as much as fwrite's. The
  // file is closed even after a short write, and before it is removed or renamed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(temporary.c_str());
    return Fail(error, imageErrOpen, "cannot write " + temporary);
  }
  // Windows' rename does not replace an existing file.
  if (std::rename(temporary.c_str(), path.c_str()) != 0 &&
      (std::remove(path.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)) {
    std::remove(temporary.c_str());
    return Fail(error, imageErrOpen, "cannot replace " + path);
  }
  return imageOk;
}

int32_t ReadImageFile(const std::string& path, ImageFile* image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (const int32_t result = ReadFileBytes(path, &bytes, error)) return result;
  const int32_t result = DecodeImage(bytes.data(), bytes.size(), image, error);
  // ReadFileBytes already names the path in its messages and DecodeImage does not, so the prefix
  // is added here alone: "a.ppm: malformed PPM header".
  if (result != imageOk && error) *error = path + ": " + *error;
  return result;
}

int32_t WriteImageFile(const std::string& path, const ImageFile& image, std::string* error) {
  std::vector<uint8_t> bytes;
  // The whole image is encoded in memory before the disk is touched, so an unknown extension or an
  // invalid image leaves an existing file alone.
  if (const int32_t result = EncodeImage(image, ImageFormatFromPath(path), &bytes, error)) {
    if (error) *error = path + ": " + *error;
    return result;
  }
  return WriteFileBytes(path, bytes, error);
}

std::vector<uint8_t> HostBytesFromImage(const ImageFile& image) {
  const size_t count = SampleCount(image);
  std::vector<uint8_t> host(count * size_t(image.depth / 8));
  if (image.depth == 8) {
    for (size_t i = 0; i < count; ++i) host[i] = uint8_t(image.samples[i]);
  } else {
    for (size_t i = 0; i < count; ++i) {
      const uint16_t h = HostSampleFromFile16(image.samples[i]);
      // memcpy stores the word in native byte order without requiring the byte buffer to be
      // aligned for uint16_t.
      std::memcpy(host.data() + 2 * i, &h, 2);
    }
  }
  return host;
}

void ImageFromHostBytes(const uint8_t* hostBytes, ImageFile* image) {
  const size_t count = SampleCount(*image);
  image->samples.resize(count);
  if (image->depth == 8) {
    for (size_t i = 0; i < count; ++i) image->samples[i] = hostBytes[i];
  } else {
    for (size_t i = 0; i < count; ++i) {
      uint16_t h = 0;
      std::memcpy(&h, hostBytes + 2 * i, 2);
      // The cap comes before the conversion, so FileSampleFromHost16 gets no argument above the
      // top of the host range.
      image->samples[i] = FileSampleFromHost16(h > 32768 ? 32768 : h);
    }
  }
}
