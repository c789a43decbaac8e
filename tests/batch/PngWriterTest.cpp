// The PNG writer's pieces: deflate streams made to end unfinished join with the next into one
// stream, and PNG files written in any number of pieces at every level decode back to the image
// through libpng, pngcheck and ImageMagick.
#include <libdeflate.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "batch/ImageFiles.h"
#include "gtest/gtest.h"

namespace {

// Bytes that compress somewhat: runs of a few values with noise.
std::vector<uint8_t> Noisy(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t((i / 97) * 13 + random() % 7);
  return bytes;
}

std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& data, int level, size_t slack) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, data.size()) + slack);
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(),
                                         out.size() - slack));
  libdeflate_free_compressor(compressor);
  return out;
}

// The raw deflate stream inflated by zlib; empty when it is not one whole stream.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
  std::vector<uint8_t> out(expected + 1);
  z_stream z = {};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : std::vector<uint8_t>();
}

// Streams of every level and many lengths, so that their ends fall on every bit of a byte: each
// made unfinished and followed by another stream decodes as the two inputs in turn.
TEST(PngWriter, UnfinishedStreamsJoinTheNext) {
  std::set<size_t> added;
  for (int level = 0; level <= 9; ++level) {
    for (size_t length : {size_t(1), size_t(2), size_t(100), size_t(1000), size_t(4097),
                          size_t(70000), size_t(400000)}) {
      for (uint32_t seed = 0; seed < 3; ++seed) {
        const std::vector<uint8_t> first = Noisy(length + seed, seed);
        const std::vector<uint8_t> second = Noisy(5000, seed + 10);
        std::vector<uint8_t> stream = RawDeflate(first, level, 5);
        size_t size = stream.size();
        stream.resize(size + 5);
        ASSERT_TRUE(EndDeflateUnfinished(stream.data(), &size)) << level << " " << length;
        added.insert(size + 5 - stream.size());
        stream.resize(size);
        EXPECT_TRUE(Inflate(stream, first.size()).empty()) << "still ends the stream";
        const std::vector<uint8_t> next = RawDeflate(second, 6, 0);
        stream.insert(stream.end(), next.begin(), next.end());
        std::vector<uint8_t> both = first;
        both.insert(both.end(), second.begin(), second.end());
        EXPECT_EQ(Inflate(stream, both.size()), both) << level << " " << length << " " << seed;
      }
    }
  }
  // The stored block's header fit in the last byte (4 bytes added) and did not (5).
  EXPECT_EQ(added, (std::set<size_t>{4, 5}));
}

TEST(PngWriter, OnlyWholeStreamsAreEnded) {
  const std::vector<uint8_t> whole = RawDeflate(Noisy(50000, 1), 3, 0);
  for (const size_t cut : {size_t(0), size_t(1), whole.size() / 2, whole.size() - 1}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(cut));
    bytes.resize(cut + 5);
    size_t size = cut;
    EXPECT_FALSE(EndDeflateUnfinished(bytes.data(), &size)) << cut;
  }
  std::vector<uint8_t> longer = whole;
  longer.resize(whole.size() + 1 + 5);  // a byte after the stream's end
  size_t size = whole.size() + 1;
  EXPECT_FALSE(EndDeflateUnfinished(longer.data(), &size));
}

// The file's pixels through libpng, 16-bit samples in native order, as PackedImage holds them.
bool ReadWithLibpng(const std::string& path, const ImageShape& shape, std::vector<uint8_t>* out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_image_width(png, info) == uint32_t(shape.width) &&
        png_get_image_height(png, info) == uint32_t(shape.height) &&
        png_get_channels(png, info) == shape.channels &&
        png_get_bit_depth(png, info) == shape.depth) {
      if (shape.depth == 16) png_set_swap(png);
      const size_t rowBytes = size_t(shape.width) * size_t(shape.PixelBytes());
      out->assign(rowBytes * size_t(shape.height), 0);
      for (int32_t y = 0; y < shape.height; ++y) png_read_row(png, out->data() + y * rowBytes, nullptr);
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Images written at every level in 1 to 9 pieces: libpng gives the pixels back, and pngcheck
// and ImageMagick (where installed) read the same file.
TEST(PngWriter, PiecesAtEveryLevelDecodeBack) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/PngWriter";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  const bool pngcheck = std::system("command -v pngcheck >/dev/null") == 0;
  const bool magick = access("/usr/bin/convert", X_OK) == 0;
  struct Case {
    int32_t depth, channels, width, height;
  };
  for (const Case& c : {Case{8, 3, 301, 700}, Case{8, 4, 97, 300}, Case{16, 3, 50, 257},
                        Case{16, 4, 33, 130}}) {
    ImageShape shape;
    shape.width = c.width;
    shape.height = c.height;
    shape.channels = c.channels;
    shape.depth = c.depth;
    PackedImage image;
    std::string error;
    ASSERT_TRUE(AllocatePacked(shape, &image, &error)) << error;
    const std::vector<uint8_t> noise =
        Noisy(size_t(image.rowBytes) * size_t(c.height), uint32_t(c.width));
    std::copy(noise.begin(), noise.end(), image.Row(0));
    const std::vector<uint8_t> expected(noise);
    for (int32_t level = 0; level <= 9; ++level) {
      for (const int32_t count : {1, 2, 3, 9}) {
        EncodeOptions options;
        options.pngCompression = level;
        std::vector<EncodedPiece> pieces = SplitForEncoding(FileFormat::png, image, options, count);
        for (EncodedPiece& piece : pieces) {
          ASSERT_TRUE(CompressPiece(FileFormat::png, image, options, &piece));
        }
        const std::string what = std::to_string(c.depth) + "-bit, " +
                                 std::to_string(c.channels) + " channels, level " +
                                 std::to_string(level) + ", " + std::to_string(pieces.size()) +
                                 " pieces";
        const std::string path = folder + "/out.png";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_TRUE(WriteImage(fd, path, FileFormat::png, image, ImageMetadata(), options,
                               &error, &pieces))
            << error;
        std::vector<uint8_t> decoded;
        ASSERT_TRUE(ReadWithLibpng(path, shape, &decoded)) << what;
        EXPECT_TRUE(decoded == expected) << what;
        if (pngcheck) {
          EXPECT_EQ(std::system(("pngcheck -q '" + path + "' >/dev/null").c_str()), 0) << what;
        }
        if (magick && count != 2) {
          // ImageMagick's raw samples: 16-bit ones little-endian, as the image holds them.
          const std::string raw = folder + "/out.raw";
          const std::string command = "/usr/bin/convert '" + path + "' -depth " +
                                      std::to_string(c.depth) + " -endian LSB " +
                                      (c.channels == 4 ? "rgba:" : "rgb:") + raw;
          ASSERT_EQ(std::system(command.c_str()), 0) << what;
          EXPECT_TRUE(ReadFile(raw) == expected) << what;
        }
      }
    }
  }
  if (!pngcheck) GTEST_SKIP() << "pngcheck is not installed (tools/install-deps installs it)";
  if (!magick) GTEST_SKIP() << "ImageMagick is not installed (tools/install-deps installs it)";
}

}  // namespace
