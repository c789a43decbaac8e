// TIFF through libtiff: RGB and RGB with alpha, 8 and 16 bits, contiguous samples, strips or
// tiles, any compression that libtiff decodes; written as strips, uncompressed, or LZW or
// Deflate with the horizontal predictor, the strips compressed here (on any thread) and handed to
// libtiff as they are. Messages go to a handler of each file's own, so that files open in
// parallel keep theirs apart. EXIF is read from the file's bytes, and written into the file
// beside libtiff (ExifBlock.h says why). A file's declared sizes do not drive memory: tiles
// larger than the image and strips or tiles that claim far more bytes than their pixels can
// take up are refused, and each of libtiff's allocations is bounded by what the file and the
// image's strips or tiles need.
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "batch/ExifBlock.h"
#include "batch/ImageFiles.h"

namespace {

// An open file, read at any offset up to the size it had when opened.
class FileBytes : public TiffBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd) {
    struct stat status;
    size_ = fstat(fd, &status) == 0 && status.st_size > 0 ? uint64_t(status.st_size) : 0;
  }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, size_t length, uint8_t* out) const override {
    return offset <= size_ && length <= size_ - offset &&
           pread(fd_, out, length, off_t(offset)) == ssize_t(length);
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// Writes the EXIF and GPS directories of a TIFF that libtiff has just started, right after its
// header, and points the first directory to them. libtiff puts every strip and directory at the
// end of the file, so they follow; the file need not be read back, and the output is opened
// for writing only.
bool PlaceExif(TIFF* tiff, int fd, ExifDirectories* exif) {
  SetByteOrder(exif, TIFFIsBigEndian(tiff) != 0);
  const bool big = TIFFIsBigTIFF(tiff) != 0;
  const PlacedExif placed = PlaceExifDirectories(*exif, big, big ? 16 : 8);
  if (placed.bytes.empty() ||
      pwrite(fd, placed.bytes.data(), placed.bytes.size(), big ? 16 : 8) !=
          ssize_t(placed.bytes.size())) {
    return false;
  }
  if (placed.exif != 0) TIFFSetField(tiff, TIFFTAG_EXIFIFD, placed.exif);
  if (placed.gps != 0) TIFFSetField(tiff, TIFFTAG_GPSIFD, placed.gps);
  return true;
}

// The image's description from the EXIF block's first directory, as the TIFF's own tags: the
// texts up to their first NUL, the orientation when it is one of the eight.
void SetDescription(TIFF* tiff, const ExifDirectories& exif) {
  if (exif.Orientation() != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, exif.Orientation());
  for (const ExifEntry& entry : exif.first) {
    if (entry.tag != TIFFTAG_ORIENTATION && entry.type == TIFF_ASCII) {
      const std::string text(entry.value.begin(),
                             std::find(entry.value.begin(), entry.value.end(), 0));
      if (!text.empty()) TIFFSetField(tiff, entry.tag, text.c_str());
    }
  }
}

struct TiffMessages {
  char error[256] = {0};
};

int OnError(TIFF*, void* userData, const char*, const char* format, va_list arguments) {
  auto* messages = static_cast<TiffMessages*>(userData);
  if (messages->error[0] == 0) {
    std::vsnprintf(messages->error, sizeof messages->error, format, arguments);
  }
  return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff leaves the file open when it refuses it; then this closes it. No single allocation of
// libtiff's may pass limit (0: none).
TIFF* Open(int fd, const std::string& name, const char* mode, TiffMessages* messages,
           uint64_t limit = 0) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    close(fd);
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, tmsize_t(std::min<uint64_t>(limit, std::numeric_limits<tmsize_t>::max())));
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, nullptr);
  TIFF* tiff = TIFFFdOpenExt(fd, name.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  if (tiff == nullptr) close(fd);
  return tiff;
}

std::string Reason(const TiffMessages& messages, const char* fallback) {
  return messages.error[0] ? std::string("corrupt TIFF: ") + messages.error : fallback;
}

// Strips and tiles hold at most this many times their decoded bytes, and this many bytes more
// (libtiff's own rule against a strip that claims far more than it can hold, made a refusal).
constexpr uint64_t kStoredTimes = 10;
constexpr uint64_t kStoredExtra = 4096;

uint64_t MostStored(uint64_t decoded) {
  return decoded > (UINT64_MAX - kStoredExtra) / kStoredTimes
             ? UINT64_MAX
             : decoded * kStoredTimes + kStoredExtra;
}

// Of libtiff's allocations while it reads the first directory, those that the directory's tags
// do not bound come out of the file: arrays of values, widened from 2 bytes to 8 at most.
// A floor for its fixed-size state and the arrays it makes up (a million strips at most).
uint64_t DirectoryLimit(uint64_t fileSize) {
  return std::max<uint64_t>(uint64_t(16) << 20,
                            fileSize > UINT64_MAX / 4 ? UINT64_MAX : fileSize * 4);
}

// How the first directory's pixels are stored, checked.
struct TiffLayout {
  ImageShape shape;
  uint32_t tileWidth = 0;  // 0 for strips
  uint32_t tileHeight = 0;
  uint64_t largestPiece = 0;  // the decoded bytes of the largest strip or tile
};

// Refuses a strip or tile whose stored bytes pass what its decoded bytes can take up.
bool CheckStoredBytes(TIFF* tiff, uint32_t piece, uint64_t decoded, std::string* error) {
  const uint64_t stored = TIFFGetStrileByteCount(tiff, piece);
  if (stored <= MostStored(decoded)) return true;
  *error = std::string("corrupt TIFF: ") + (TIFFIsTiled(tiff) ? "tile " : "strip ") +
           std::to_string(piece) + " claims " + std::to_string(stored) +
           " bytes, far more than its " + std::to_string(decoded) + " bytes of pixels need";
  return false;
}

bool ReadLayout(TIFF* tiff, const TiffMessages& messages, DecodedImage* image,
                TiffLayout* layout, std::string* error) {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
    *error = Reason(messages, "corrupt TIFF: no image size or photometric interpretation");
    return false;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
    *error = "a grey image: the filter works on RGB images (convert it to RGB first)";
    return false;
  }
  // JPEG in YCbCr (subsampled or not): libtiff's JPEG codec converts it to RGB itself.
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR &&
      TIFFIsCODECConfigured(compression) &&
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
    photometric = PHOTOMETRIC_RGB;
  }
  if (photometric == PHOTOMETRIC_SEPARATED) {
    *error = "CMYK images are not supported (RGB only)";
    return false;
  }
  if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
    *error = "floating-point samples are not supported (8 or 16 bits per sample, unsigned "
             "integers only)";
    return false;
  }
  if (photometric != PHOTOMETRIC_RGB || (samples != 3 && samples != 4) ||
      (bits != 8 && bits != 16) || sampleFormat != SAMPLEFORMAT_UINT) {
    *error = "an unsupported TIFF (the filter takes RGB or RGB with alpha, 8 or 16 bits per "
             "sample, unsigned integers); this one has photometric interpretation " +
             std::to_string(photometric) + ", " + std::to_string(samples) + " samples of " +
             std::to_string(bits) + " bits";
    return false;
  }
  if (planar != PLANARCONFIG_CONTIG) {
    *error = "an unsupported TIFF: its colour planes are stored apart";
    return false;
  }
  if (!TIFFIsCODECConfigured(compression)) {
    *error = "an unsupported TIFF compression (" + std::to_string(compression) + ")";
    return false;
  }
  if (compression == COMPRESSION_NONE) image->tiffCompression = TiffCompression::none;
  if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) {
    image->tiffCompression = TiffCompression::deflate;
  }

  ImageShape& shape = layout->shape;
  shape.width = width > uint32_t(kMaxImageWidth) ? kMaxImageWidth + 1 : int32_t(width);
  shape.height = height > uint32_t(kMaxImageHeight) ? kMaxImageHeight + 1 : int32_t(height);
  shape.channels = samples;
  shape.depth = bits;
  if (!CheckShape(shape, error)) return false;

  if (!TIFFIsTiled(tiff)) {
    if (TIFFScanlineSize64(tiff) != uint64_t(width) * uint64_t(shape.PixelBytes())) {
      *error = "corrupt TIFF: its rows are not as long as its size says";
      return false;
    }
    // Rows per strip past the image's height (the default is 2^32 - 1) mean one strip.
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, height));
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    for (uint32_t strip = 0; strip < strips; ++strip) {
      const uint64_t top = uint64_t(strip) * rowsPerStrip;
      const uint32_t rows =
          top >= height ? 0 : uint32_t(std::min<uint64_t>(rowsPerStrip, height - top));
      const uint64_t decoded = TIFFVStripSize64(tiff, rows);
      layout->largestPiece = std::max(layout->largestPiece, decoded);
      if (!CheckStoredBytes(tiff, strip, decoded, error)) return false;
    }
    return true;
  }
  uint32_t& tileWidth = layout->tileWidth;
  uint32_t& tileHeight = layout->tileHeight;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
  // Tiles are multiples of 16 pixels; one larger than that over the image would only make a
  // small file ask for a buffer the image does not need.
  const auto fits = [](uint32_t tile, uint32_t image) {
    return uint64_t(tile) <= (uint64_t(image) + 15) / 16 * 16;
  };
  if (!fits(tileWidth, width) || !fits(tileHeight, height)) {
    *error = "corrupt TIFF: its tiles (" + std::to_string(tileWidth) + " x " +
             std::to_string(tileHeight) + ") are larger than the image (" +
             std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  const uint64_t tileBytes = TIFFTileSize64(tiff);
  if (tileWidth == 0 || tileHeight == 0 || tileBytes == 0 ||
      uint64_t(tileWidth) * tileHeight * uint64_t(shape.PixelBytes()) != tileBytes) {
    *error = Reason(messages, "corrupt TIFF: its tiles are not as large as their size says");
    return false;
  }
  layout->largestPiece = tileBytes;
  const uint32_t tiles = TIFFNumberOfTiles(tiff);
  for (uint32_t tile = 0; tile < tiles; ++tile) {
    if (!CheckStoredBytes(tiff, tile, tileBytes, error)) return false;
  }
  return true;
}

// The pixels and metadata of a directory that ReadLayout has checked.
bool ReadPixels(TIFF* tiff, const TiffMessages& messages, const TiffLayout& layout,
                DecodedImage* image, std::string* error) {
  const ImageShape& shape = layout.shape;
  PaddedImage& pixels = image->pixels;
  if (!AllocatePadded(shape, &pixels, error)) return false;
  const uint32_t width = uint32_t(shape.width);
  const uint32_t height = uint32_t(shape.height);

  if (layout.tileWidth == 0) {
    for (int32_t y = 0; y < shape.height; ++y) {
      if (TIFFReadScanline(tiff, pixels.Row(y), uint32_t(y), 0) < 0) {
        *error = Reason(messages, "corrupt TIFF: a row cannot be read");
        return false;
      }
      FinishDecodedRow(pixels, y);
    }
  } else {
    const uint32_t tileWidth = layout.tileWidth;
    const uint32_t tileHeight = layout.tileHeight;
    std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[size_t(layout.largestPiece)]);
    if (!tile) {
      *error = "out of memory";
      return false;
    }
    const size_t tileRowBytes = size_t(tileWidth) * size_t(shape.PixelBytes());
    for (uint32_t top = 0; top < height; top += tileHeight) {
      const uint32_t rows = std::min(tileHeight, height - top);
      for (uint32_t left = 0; left < width; left += tileWidth) {
        if (TIFFReadTile(tiff, tile.get(), left, top, 0, 0) < 0) {
          *error = Reason(messages, "corrupt TIFF: a tile cannot be read");
          return false;
        }
        const size_t bytes = std::min(size_t(width - left) * size_t(shape.PixelBytes()),
                                      tileRowBytes);
        for (uint32_t r = 0; r < rows; ++r) {
          std::memcpy(pixels.Row(int32_t(top + r)) + size_t(left) * size_t(shape.PixelBytes()),
                      tile.get() + r * tileRowBytes, bytes);
        }
      }
      for (uint32_t r = 0; r < rows; ++r) FinishDecodedRow(pixels, int32_t(top + r));
    }
  }
  FillMarginRows(pixels);

  ImageMetadata& metadata = image->metadata;
  uint32_t length = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) && data != nullptr) {
    metadata.icc.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + length);
  }
  if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &data) && data != nullptr) {
    metadata.xmp.assign(static_cast<char*>(data), length);
  }
  float resolutionX = 0, resolutionY = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolutionX) &&
      TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resolutionY) && resolutionX > 0 &&
      resolutionY > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    const double scale = unit == RESUNIT_INCH ? 1.0 : 2.54;
    metadata.resolutionX = resolutionX * scale;
    metadata.resolutionY = resolutionY * scale;
  }
  return true;
}

// TIFF's LZW: codes of 9 to 12 bits, most significant bit first, 256 clears the table, 257 ends
// the data, and the code width grows one code early, as libtiff's decoder expects.
class LzwEncoder {
 public:
  explicit LzwEncoder(uint8_t* out) : out_(out) {}

  size_t Encode(const uint8_t* data, size_t length) {
    Put(kClear);
    if (length == 0) {
      Put(kEnd);
      return Finish();
    }
    Reset();
    uint32_t prefix = data[0];
    for (size_t i = 1; i < length; ++i) {
      const uint32_t key = (prefix << 8 | data[i]) + 1;
      uint32_t slot = (key * 2654435761u) >> (32 - kTableBits);
      while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (kTableSize - 1);
      if (keys_[slot] == key) {
        prefix = codes_[slot];
        continue;
      }
      Put(prefix);
      prefix = data[i];
      keys_[slot] = key;
      codes_[slot] = uint16_t(next_++);
      Grow();
    }
    Put(prefix);
    ++next_;  // the entry the decoder makes on reading the last code
    Grow();
    Put(kEnd);
    return Finish();
  }

 private:
  static constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kFull = 4094;
  static constexpr int kTableBits = 13;
  static constexpr uint32_t kTableSize = 1u << kTableBits;

  void Reset() {
    std::memset(keys_, 0, sizeof keys_);
    next_ = kFirst;
    bits_ = 9;
  }

  // After an entry: a full table is cleared, otherwise the codes widen past the largest.
  void Grow() {
    if (next_ == kFull) {
      Put(kClear);
      Reset();
    } else if (next_ > (1u << bits_) - 1) {
      ++bits_;
    }
  }

  void Put(uint32_t code) {
    buffer_ = buffer_ << bits_ | code;
    count_ += bits_;
    while (count_ >= 8) {
      count_ -= 8;
      out_[size_++] = uint8_t(buffer_ >> count_);
    }
    buffer_ &= (1u << count_) - 1;
  }

  size_t Finish() {
    if (count_ > 0) out_[size_++] = uint8_t(buffer_ << (8 - count_));
    count_ = 0;
    return size_;
  }

  uint8_t* out_;
  size_t size_ = 0;
  uint32_t buffer_ = 0;
  int count_ = 0;
  int bits_ = 9;
  uint32_t next_ = kFirst;
  uint32_t keys_[kTableSize];
  uint16_t codes_[kTableSize];
};

// The horizontal predictor: each sample minus the same sample of the pixel before it, in the
// samples' own width and byte order.
template <typename Sample>
void Difference(uint8_t* row, int32_t width, int32_t channels) {
  Sample* samples = reinterpret_cast<Sample*>(row);
  for (ptrdiff_t i = ptrdiff_t(width) * channels - 1; i >= channels; --i) {
    samples[i] = Sample(samples[i] - samples[i - channels]);
  }
}

}  // namespace

int32_t TiffStripRows(const PackedImage& image) {
  return int32_t(std::max<ptrdiff_t>(
      1, std::min<ptrdiff_t>(image.shape.height, (ptrdiff_t(256) << 10) / image.rowBytes)));
}

bool CompressTiffStrip(const PackedImage& image, TiffCompression compression,
                       EncodedPiece* strip) {
  const ImageShape& shape = image.shape;
  const size_t rowBytes = size_t(image.rowBytes);
  const size_t length = size_t(strip->last - strip->first) * rowBytes;
  std::unique_ptr<uint8_t[]> predicted(new (std::nothrow) uint8_t[length]);
  if (!predicted) return false;
  for (int32_t y = strip->first; y < strip->last; ++y) {
    uint8_t* row = predicted.get() + size_t(y - strip->first) * rowBytes;
    std::memcpy(row, image.Row(y), rowBytes);
    if (shape.depth == 16) {
      Difference<uint16_t>(row, shape.width, shape.channels);
    } else {
      Difference<uint8_t>(row, shape.width, shape.channels);
    }
  }
  if (compression == TiffCompression::lzw) {
    // At most 12 bits per byte, and the clear codes and the end.
    const size_t room = length + length / 2 + 16 + length / 1000 * 2;
    strip->bytes.reset(new (std::nothrow) uint8_t[room]);
    std::unique_ptr<LzwEncoder> encoder(new (std::nothrow) LzwEncoder(strip->bytes.get()));
    if (!strip->bytes || !encoder) return false;
    strip->size = encoder->Encode(predicted.get(), length);
    return true;
  }
  uLongf size = compressBound(uLong(length));
  strip->bytes.reset(new (std::nothrow) uint8_t[size]);
  if (!strip->bytes) return false;
  if (compress2(strip->bytes.get(), &size, predicted.get(), uLong(length), 6) != Z_OK) {
    return false;
  }
  strip->size = size;
  return true;
}

namespace {

// Opens the file for reading with libtiff's allocations bounded by limit, and reads and checks
// its first directory's layout; nullptr, the file closed, when that fails.
TIFF* OpenChecked(int fd, const std::string& name, uint64_t limit, TiffMessages* messages,
                  DecodedImage* image, TiffLayout* layout, std::string* error) {
  TIFF* tiff = Open(fd, name, "r", messages, limit);
  if (tiff == nullptr) {
    *error = Reason(*messages, "corrupt TIFF: cannot read its header");
    return nullptr;
  }
  *layout = TiffLayout();
  if (ReadLayout(tiff, *messages, image, layout, error)) return tiff;
  TIFFClose(tiff);
  return nullptr;
}

}  // namespace

// The file is opened twice: its directory is read and checked with libtiff's allocations bounded
// by the file's size, then its pixels with them bounded by the largest strip or tile as well.
bool DecodeTiff(int fd, const std::string& name, DecodedImage* image, std::string* error) {
  image->format = FileFormat::tiff;
  const uint64_t fileSize = FileBytes(fd).Size();
  const int again = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (again < 0) {
    *error = std::string("cannot read the file: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  TiffLayout layout;
  TiffMessages directoryMessages;
  TIFF* tiff = OpenChecked(fd, name, DirectoryLimit(fileSize), &directoryMessages, image,
                           &layout, error);
  if (tiff == nullptr) {
    close(again);
    return false;
  }
  TIFFClose(tiff);
  // The copy of the descriptor shares its offset, which libtiff's header read has moved.
  lseek(again, 0, SEEK_SET);
  TiffMessages messages;
  tiff = OpenChecked(again, name,
                     std::max(DirectoryLimit(fileSize), MostStored(layout.largestPiece)),
                     &messages, image, &layout, error);
  if (tiff == nullptr) return false;
  const bool ok = ReadPixels(tiff, messages, layout, image, error);
  // The EXIF of the first image; when it is unsound the file goes without it.
  ExifDirectories exif;
  if (ok && ReadExifDirectories(FileBytes(again), &exif)) {
    image->metadata.exif = MakeExifBlock(exif);
  }
  TIFFClose(tiff);
  return ok;
}

bool EncodeTiff(int fd, const std::string& name, const PackedImage& image,
                const ImageMetadata& metadata, TiffCompression compression,
                const std::vector<EncodedPiece>& strips, std::string* error) {
  TiffMessages messages;
  // Files beyond 4 GB need the big form of TIFF.
  const bool big = uint64_t(image.rowBytes) * uint64_t(image.shape.height) > (uint64_t(3) << 30);
  TIFF* tiff = Open(fd, name, big ? "w8" : "w", &messages);
  if (tiff == nullptr) {
    *error = messages.error[0] ? std::string("TIFF encoder: ") + messages.error
                               : "TIFF encoder: cannot start the file";
    return false;
  }
  const ImageShape& shape = image.shape;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(shape.width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(shape.height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(shape.depth));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(shape.channels));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  if (shape.channels == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  switch (compression) {
    case TiffCompression::none:
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      break;
    case TiffCompression::lzw:
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      break;
    case TiffCompression::deflate:
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      break;
  }
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
               strips.empty() ? TIFFDefaultStripSize(tiff, 0)
                              : uint32_t(strips[0].last - strips[0].first));
  if (!metadata.icc.empty()) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.icc.size()), metadata.icc.data());
  }
  if (!metadata.xmp.empty()) {
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(metadata.xmp.size()), metadata.xmp.data());
  }
  ExifDirectories exif;
  if (!metadata.exif.empty() && ReadExifDirectories(MemoryBytes(metadata.exif), &exif)) {
    SetDescription(tiff, exif);
    // A block of the description alone has no directories to place.
    if ((exif.HasExif() || exif.HasGps()) && !PlaceExif(tiff, fd, &exif)) {
      *error = std::string("TIFF encoder: cannot write the EXIF directories: ") +
               std::strerror(errno);
      TIFFClose(tiff);
      return false;
    }
  }
  if (metadata.resolutionX > 0 && metadata.resolutionY > 0) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(metadata.resolutionX));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(metadata.resolutionY));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  bool ok = true;
  if (strips.empty()) {
    for (int32_t y = 0; ok && y < shape.height; ++y) {
      ok = TIFFWriteScanline(tiff, image.Row(y), uint32_t(y), 0) >= 0;
    }
  }
  for (size_t i = 0; ok && i < strips.size(); ++i) {
    ok = TIFFWriteRawStrip(tiff, uint32_t(i), strips[i].bytes.get(), tmsize_t(strips[i].size)) >= 0;
  }
  ok = ok && TIFFWriteDirectory(tiff);
  TIFFClose(tiff);
  if (!ok || messages.error[0]) {
    *error = std::string("TIFF encoder: ") +
             (messages.error[0] ? messages.error : "cannot write the image");
    return false;
  }
  return true;
}
