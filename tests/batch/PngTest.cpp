// PNG files: the writer's deflate streams made to end unfinished join with the next into one
// stream, files written in any number of pieces at every level decode back to the image through
// libpng, pngcheck and ImageMagick; and the reader gives libpng's pixels for every row filter,
// layout and chunk split, by its fast way or by libpng's, with threads lent to it or alone.
#include <libdeflate.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/ImageFiles.h"
#include "gtest/gtest.h"
#include "hostapi/HostSamples.h"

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

// Bytes of a skewed spread, whose rarest values get Huffman codes of up to 15 bits.
std::vector<uint8_t> Skewed(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> spread(0.06);
  std::vector<uint8_t> bytes(length);
  for (uint8_t& byte : bytes) byte = uint8_t(std::min(spread(random), 255));
  return bytes;
}

// zlib's raw stream of fixed-code blocks, flushed every `every` bytes (each flush an empty
// stored block), so that blocks of every kind follow each other.
std::vector<uint8_t> FixedBlocks(const std::vector<uint8_t>& data, size_t every) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FIXED), Z_OK);
  std::vector<uint8_t> out(data.size() * 2 + 1000);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  for (size_t at = 0; at < data.size(); at += every) {
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = uInt(std::min(every, data.size() - at));
    EXPECT_EQ(deflate(&z, at + every >= data.size() ? Z_FINISH : Z_FULL_FLUSH),
              at + every >= data.size() ? Z_STREAM_END : Z_OK);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Long codes, fixed codes and stored blocks in one stream are walked over as well.
TEST(PngWriter, UnfinishedStreamsOfEveryBlockKindJoinTheNext) {
  const std::vector<uint8_t> second = Noisy(3000, 5);
  for (int kind = 0; kind < 5; ++kind) {
    const std::vector<uint8_t> first = Skewed(200000 + size_t(kind) * 7, uint32_t(kind));
    std::vector<uint8_t> stream =
        kind < 4 ? RawDeflate(first, kind * 4, 0) : FixedBlocks(first, 30000);
    size_t size = stream.size();
    stream.resize(size + 5);
    ASSERT_TRUE(EndDeflateUnfinished(stream.data(), &size)) << kind;
    stream.resize(size);
    const std::vector<uint8_t> next = RawDeflate(second, 6, 0);
    stream.insert(stream.end(), next.begin(), next.end());
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(Inflate(stream, both.size()), both) << kind;
  }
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

// A PNG written by libpng with one row filter (or interlaced, or with tRNS), in IDAT chunks of
// `chunk` bytes.
void WriteWithLibpng(const std::string& path, const ImageShape& shape,
                     const std::vector<uint8_t>& pixels, int filters, bool interlaced, bool trns,
                     size_t chunk) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(shape.width), uint32_t(shape.height), shape.depth,
                 shape.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (trns) {
      png_color_16 colour = {};
      colour.red = colour.green = colour.blue = 3;
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_buffer_size(png, chunk);
    png_write_info(png, info);
    if (shape.depth == 16) png_set_swap(png);
    const size_t rowBytes = size_t(shape.width) * size_t(shape.PixelBytes());
    std::vector<png_bytep> rows;
    for (int32_t y = 0; y < shape.height; ++y) {
      rows.push_back(const_cast<png_bytep>(pixels.data() + size_t(y) * rowBytes));
    }
    png_write_image(png, rows.data());
    png_write_end(png, info);
  } else {
    ADD_FAILURE() << "libpng could not write " << path;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Each row filter alone and all of them adaptively, in small and large IDAT chunks; interlaced
// and tRNS files, which libpng reads alone: the decoded rows are libpng's samples (16-bit ones
// mapped to the engine's range), their margins copies of the edge pixels.
TEST(PngReader, EveryFilterAndLayoutGivesLibpngsPixels) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/PngReader";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  struct Case {
    int filters;
    bool interlaced, trns;
    size_t chunk;
  };
  const Case cases[] = {{PNG_FILTER_NONE, false, false, 8192},
                        {PNG_FILTER_SUB, false, false, 8192},
                        {PNG_FILTER_UP, false, false, 8192},
                        {PNG_FILTER_AVG, false, false, 8192},
                        {PNG_FILTER_PAETH, false, false, 8192},
                        {PNG_ALL_FILTERS, false, false, 1 << 20},
                        {PNG_ALL_FILTERS, false, false, 100},
                        {PNG_ALL_FILTERS, true, false, 8192},
                        {PNG_ALL_FILTERS, false, true, 8192}};
  for (const int32_t depth : {8, 16}) {
    for (const int32_t channels : {3, 4}) {
      ImageShape shape;
      shape.width = 37;
      shape.height = 29;
      shape.channels = channels;
      shape.depth = depth;
      const size_t rowBytes = size_t(shape.width) * size_t(shape.PixelBytes());
      const std::vector<uint8_t> pixels = Noisy(rowBytes * size_t(shape.height), uint32_t(depth + channels));
      for (const Case& c : cases) {
        if (c.trns && channels == 4) continue;
        const std::string what = std::to_string(depth) + "-bit, " + std::to_string(channels) +
                                 " channels, filters " + std::to_string(c.filters) +
                                 (c.interlaced ? ", interlaced" : "") + (c.trns ? ", tRNS" : "") +
                                 ", chunks of " + std::to_string(c.chunk);
        const std::string path = folder + "/in.png";
        WriteWithLibpng(path, shape, pixels, c.filters, c.interlaced, c.trns, c.chunk);
        DecodedImage decoded;
        std::string error;
        ASSERT_TRUE(ReadImage(path, &decoded, &error)) << what << ": " << error;
        const PaddedImage& image = decoded.pixels;
        const int32_t outChannels = c.trns ? 4 : channels;
        ASSERT_EQ(image.shape.channels, outChannels) << what;
        bool same = true;
        for (int32_t y = -kMarginBefore; y < shape.height + kMarginAfter && same; ++y) {
          const int32_t sy = std::min(std::max(y, 0), shape.height - 1);
          for (int32_t x = -kMarginBefore; x < shape.width + kMarginAfter && same; ++x) {
            const int32_t sx = std::min(std::max(x, 0), shape.width - 1);
            for (int32_t k = 0; k < outChannels; ++k) {
              uint32_t expected = 0, got = 0;
              if (k == 3 && c.trns) {
                const size_t base = size_t(sy) * rowBytes + size_t(sx * channels) * size_t(depth / 8);
                bool key = true;
                for (int32_t j = 0; j < 3; ++j) {
                  const size_t a = base + size_t(j) * size_t(depth / 8);
                  key = key && (depth == 8 ? pixels[a] : uint32_t(pixels[a] | pixels[a + 1] << 8)) == 3;
                }
                expected = key ? 0 : (depth == 8 ? 255 : 65535);
              } else {
                const size_t at =
                    size_t(sy) * rowBytes + size_t(sx * channels + k) * size_t(depth / 8);
                expected = depth == 8 ? pixels[at] : uint32_t(pixels[at] | pixels[at + 1] << 8);
              }
              if (depth == 16) {
                // Red, green and blue in the host's range; the alpha as the file holds it.
                if (k < 3) expected = HostSampleFromFile16(expected);
                got = reinterpret_cast<const uint16_t*>(image.Row(y))[x * outChannels + k];
              } else {
                got = image.Row(y)[x * outChannels + k];
              }
              if (got != expected) {
                ADD_FAILURE() << what << ": (" << x << ", " << y << ") channel " << k << ": "
                              << got << ", not " << expected;
                same = false;
                break;
              }
            }
          }
        }
      }
    }
  }
}

// The fast way tells of its rows as they are decoded: first none, then more and more up to the
// height; the rows it calls final (with their margins, and the rows above the image) are those
// of the finished image, and so are the rows below once it says all of them.
TEST(PngReader, RowsAreToldAsTheyAreDecoded) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/PngReaderRows";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  for (const int32_t depth : {8, 16}) {
    ImageShape shape;
    shape.width = 45;
    shape.height = 200;
    shape.channels = 3;
    shape.depth = depth;
    const size_t rowBytes = size_t(shape.width) * size_t(shape.PixelBytes());
    const std::string path = folder + "/in.png";
    WriteWithLibpng(path, shape, Noisy(rowBytes * size_t(shape.height), 5), PNG_ALL_FILTERS,
                    false, false, 8192);
    std::vector<int32_t> told;
    std::vector<std::vector<uint8_t>> seen;  // the padded rows from -10 to told - 1 (none for 0)
    const RowsReady ready = [&](const PaddedImage& pixels, int32_t rows) {
      told.push_back(rows);
      const int32_t last = rows == pixels.shape.height ? rows + kMarginAfter - 1 : rows;
      const size_t whole = size_t(pixels.rowBytes);
      const uint8_t* top = pixels.Row(-kMarginBefore) - kMarginBefore * pixels.shape.PixelBytes();
      seen.emplace_back(top, top + (rows == 0 ? 0 : size_t(last + kMarginBefore) * whole));
    };
    DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(ReadImage(path, &decoded, &error, &ready)) << error;
    ASSERT_GE(told.size(), 3u) << depth;
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), shape.height);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    const PaddedImage& image = decoded.pixels;
    const uint8_t* top = image.Row(-kMarginBefore) - kMarginBefore * shape.PixelBytes();
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(std::equal(seen[i].begin(), seen[i].end(), top)) << depth << ": rows " << told[i];
    }
  }
}

// Threads of its own lent to a decoder, joined when it goes. The first starts before the lending
// returns; every other one of the rest a little late, so that some come after the rows they
// could take are done, or after the decode.
class OwnThreads {
 public:
  ~OwnThreads() {
    for (std::thread& thread : threads_) thread.join();
  }
  const LendThreads lend = [this](const std::function<void()>& work, int32_t count) {
    for (int32_t i = 0; i < std::min(count, 3); ++i) {
      const bool first = threads_.empty(), late = threads_.size() % 2 == 1;
      std::promise<void> started;
      std::future<void> running = started.get_future();
      threads_.emplace_back([work, late, &started] {
        started.set_value();
        if (late) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        work();
      });
      running.wait();
      if (first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::min(count, 3);
  };

 private:
  std::vector<std::thread> threads_;
};

// Rows 0 .. height - 1 of a padded image, margins and the rows above and below included.
std::vector<uint8_t> AllRows(const PaddedImage& image) {
  const uint8_t* top = image.Row(-kMarginBefore) - kMarginBefore * image.shape.PixelBytes();
  return std::vector<uint8_t>(
      top,
      top + size_t(image.shape.height + kMarginBefore + kMarginAfter) * size_t(image.rowBytes));
}

// An image large enough to be inflated in segments, smooth (its data in Huffman-coded blocks,
// which end at any bit) or noisy (much of it in stored blocks).
std::vector<uint8_t> LargePixels(const ImageShape& shape, bool smooth) {
  const size_t bytes = size_t(shape.width) * size_t(shape.PixelBytes()) * size_t(shape.height);
  if (!smooth) return Noisy(bytes, 11);
  std::mt19937 random(3);
  std::vector<uint8_t> pixels(bytes);
  const size_t row = size_t(shape.width) * size_t(shape.PixelBytes());
  for (size_t i = 0; i < bytes; ++i) {
    pixels[i] = uint8_t((i % row) / 40 + (i / row) / 8 + random() % 3);
  }
  return pixels;
}

// With threads lent, the reader inflates a large image's data in segments and unfilters rows on
// those threads as the segments come: the pixels are those it reads alone, and the rows it tells
// of are final when it does.
TEST(PngReader, LentThreadsGiveTheSamePixels) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/PngReaderLent";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  for (const int32_t depth : {8, 16}) {
    for (const bool smooth : {true, false}) {
      ImageShape shape;
      shape.width = depth == 8 ? 1500 : 700;
      shape.height = 1000;
      shape.channels = smooth ? 3 : 4;
      shape.depth = depth;
      const std::string what = std::to_string(depth) + "-bit, " + (smooth ? "smooth" : "noisy");
      const std::string path = folder + "/in.png";
      WriteWithLibpng(path, shape, LargePixels(shape, smooth), PNG_ALL_FILTERS, false, false,
                      8192);
      DecodedImage alone, lent;
      std::string error;
      ASSERT_TRUE(ReadImage(path, &alone, &error)) << what << ": " << error;
      std::vector<int32_t> told;
      std::vector<std::vector<uint8_t>> seen;  // the whole rows from -10 to told - 1
      const RowsReady ready = [&](const PaddedImage& pixels, int32_t rows) {
        told.push_back(rows);
        const int32_t last = rows == pixels.shape.height ? rows + kMarginAfter : rows;
        const uint8_t* top = pixels.Row(-kMarginBefore) - kMarginBefore * pixels.shape.PixelBytes();
        seen.emplace_back(top, top + size_t(rows == 0 ? 0 : last + kMarginBefore) *
                                         size_t(pixels.rowBytes));
      };
      {
        OwnThreads threads;
        ASSERT_TRUE(ReadImage(path, &lent, &error, &ready, &threads.lend)) << what << ": " << error;
      }
      EXPECT_TRUE(AllRows(alone.pixels) == AllRows(lent.pixels)) << what;
      ASSERT_GE(told.size(), 3u) << what;
      EXPECT_EQ(told.front(), 0) << what;
      EXPECT_EQ(told.back(), shape.height) << what;
      EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << what;
      const std::vector<uint8_t> all = AllRows(lent.pixels);
      for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(std::equal(seen[i].begin(), seen[i].end(), all.begin()))
            << what << ": rows " << told[i];
      }
    }
  }
}

// The image data of a one-IDAT file changed at a place, its chunk's CRC made right again.
void ChangeImageData(const std::string& path, double where, uint8_t flip) {
  std::vector<uint8_t> file = ReadFile(path);
  size_t at = 8;
  for (;;) {
    ASSERT_LT(at + 12, file.size());
    const size_t length = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 |
                          size_t(file[at + 2]) << 8 | file[at + 3];
    if (std::equal(file.begin() + ptrdiff_t(at) + 4, file.begin() + ptrdiff_t(at) + 8, "IDAT")) {
      file[at + 8 + std::min(length - 1, size_t(double(length) * where))] ^= flip;
      const uint32_t crc = uint32_t(crc32(0, file.data() + at + 4, uInt(length + 4)));
      for (int i = 0; i < 4; ++i) file[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
      break;
    }
    at += length + 12;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                               std::streamsize(file.size()));
}

// Image data that goes wrong far into the stream, after rows were told of, or whose checksum is
// wrong, is refused with a reason, with threads lent and without.
TEST(PngReader, DataThatFailsLateIsRefused) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/PngReaderLate";
  ASSERT_EQ(std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str()), 0);
  ImageShape shape;
  shape.width = 1500;
  shape.height = 1000;
  shape.channels = 3;
  shape.depth = 8;
  const std::vector<uint8_t> pixels = LargePixels(shape, true);
  struct Case {
    const char* what;
    double where;
    uint8_t flip;
  };
  for (const Case& c : {Case{"a code near the end", 0.9, 0xff}, Case{"the checksum", 1.0, 1}}) {
    const std::string path = folder + "/in.png";
    WriteWithLibpng(path, shape, pixels, PNG_ALL_FILTERS, false, false, 1 << 24);
    ChangeImageData(path, c.where, c.flip);
    for (const bool lend : {false, true}) {
      // With threads, far enough into the stream for rows to be told of first. A walk whose
      // thread is not running within milliseconds leaves the reader to inflate alone, as a busy
      // machine may, and then no rows are told of before the data fails: tried a few times.
      int32_t told = 0;
      for (int attempt = 0; attempt < (lend ? 20 : 1) && told == 0; ++attempt) {
        DecodedImage image;
        std::string error;
        const RowsReady ready = [&](const PaddedImage&, int32_t rows) { told = rows; };
        OwnThreads threads;
        EXPECT_FALSE(ReadImage(path, &image, &error, &ready, lend ? &threads.lend : nullptr))
            << c.what << (lend ? ", threads lent" : "");
        EXPECT_NE(error, "") << c.what;
        EXPECT_LT(told, shape.height) << c.what;
      }
      if (lend) {
        EXPECT_GT(told, 0) << c.what;
      }
    }
    // The batch tool, whose threads filter the rows told of meanwhile, refuses the file and
    // writes nothing.
    const std::string out = folder + "/out.png", err = folder + "/err";
    const int status = std::system(
        (HUSHGRAIN_BATCH " '" + path + "' -o '" + out + "' 2>'" + err + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what;
    const std::vector<uint8_t> said = ReadFile(err);
    const std::string message(said.begin(), said.end());
    EXPECT_NE(message.find("corrupt PNG"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.what;
  }
}

}  // namespace
