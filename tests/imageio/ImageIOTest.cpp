// Image files: round trips through every format, depth and channel count, the 16-bit host
// mapping, and malformed files refused with an error rather than read out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/imageio/ImageIO.h"

namespace {

// A string literal's bytes, embedded NULs included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the literal's closing NUL, so N - 1 leaves it out. The length is passed because a
  // string built from the pointer alone would stop at the first zero byte, such as the one in the
  // PAM sample 0x0001.
  return std::string(literal, N - 1);
}

// Builds a repeatable image: the samples depend on the arguments alone, so a failing case fails
// again with the same data. Each sample fits the depth, which the encoder requires.
ImageFile MakeImage(int32_t width, int32_t height, int32_t channels, int32_t depth) {
  ImageFile image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.depth = depth;
  // The cast comes first so that the whole product is computed as size_t rather than int32_t.
  image.samples.resize(size_t(width) * height * channels);
  uint32_t state = 12345u + uint32_t(width * 31 + height * 7 + channels + depth);
  const uint32_t maxValue = depth == 8 ? 255u : 65535u;
  for (size_t i = 0; i < image.samples.size(); ++i) {
    // The unsigned state wraps at 2^32 by design. The low bits of such a generator repeat quickly,
    // so the sample is taken from bit 8 upwards.
    state = state * 1664525u + 1013904223u;
    // Include the extremes so that byte order and range faults show.
    image.samples[i] = i % 17 == 0 ? uint16_t(maxValue) : uint16_t((state >> 8) % (maxValue + 1));
  }
  return image;
}

struct RoundTripCase {
  ImageFormat format;
  int32_t channels;
  int32_t depth;
  int32_t width;
  int32_t height;
};

// GoogleTest finds this overload through the argument's type, so it must stay in the same
// namespace as RoundTripCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << "format " << c.format << ", " << c.channels << " channels, " << c.depth << " bits, "
      << c.width << " x " << c.height;
}

class ImageRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ImageRoundTrip, DecodesWhatItEncoded) {
  const RoundTripCase c = GetParam();
  const ImageFile image = MakeImage(c.width, c.height, c.channels, c.depth);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_EQ(EncodeImage(image, c.format, &bytes, &error), imageOk) << error;
  ImageFile back;
  ASSERT_EQ(DecodeImage(bytes.data(), bytes.size(), &back, &error), imageOk) << error;
  EXPECT_EQ(back.width, c.width);
  EXPECT_EQ(back.height, c.height);
  EXPECT_EQ(back.channels, c.channels);
  EXPECT_EQ(back.depth, c.depth);
  EXPECT_EQ(back.samples, image.samples);
}

// Five pairs of format and channel count remain once PPM with alpha is left out. Two depths and
// two sizes of each make 20 cases.
std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (ImageFormat format : {imageFormatPNG, imageFormatPPM, imageFormatPAM})
    for (int32_t channels : {3, 4})
      for (int32_t depth : {8, 16}) {
        // PPM has no alpha channel; PpmRefusesAlphaRatherThanDropIt covers the refusal.
        if (format == imageFormatPPM && channels == 4) continue;
        cases.push_back({format, channels, depth, 13, 7});
        // The smallest image there is: its first sample has index 0, so it is the depth's maximum,
        // 255 or 65535.
        cases.push_back({format, channels, depth, 1, 1});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTrip, testing::ValuesIn(RoundTripCases()));

TEST(ImageEncode, PpmRefusesAlphaRatherThanDropIt) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_EQ(EncodeImage(MakeImage(2, 2, 4, 8), imageFormatPPM, &bytes, &error),
            imageErrUnsupported);
  // A refused encode must leave no partial output behind.
  EXPECT_TRUE(bytes.empty());
}

// The image is rebuilt before each check, so no fault carries over to the next one. Any error code
// will do here.
TEST(ImageEncode, RefusesInconsistentImages) {
  std::vector<uint8_t> bytes;
  std::string error;
  ImageFile image = MakeImage(3, 3, 3, 8);
  // Leaves 26 samples where 3 x 3 x 3 needs 27.
  image.samples.pop_back();
  EXPECT_NE(EncodeImage(image, imageFormatPNG, &bytes, &error), imageOk);
  image = MakeImage(3, 3, 3, 8);
  // One above the 8-bit maximum. The samples are 16 bits wide at either depth, so the type doesn't
  // rule this out.
  image.samples[4] = 256;
  EXPECT_NE(EncodeImage(image, imageFormatPAM, &bytes, &error), imageOk);
  image = MakeImage(3, 3, 3, 8);
  image.channels = 2;
  EXPECT_NE(EncodeImage(image, imageFormatPAM, &bytes, &error), imageOk);
}

// Host samples run from 0 to 32768 and file samples from 0 to 65535. Going from host to file and
// back can therefore be exact, while the other direction has to merge file values and is only
// checked for its ends and its order.
TEST(SixteenBitMapping, EveryHostValueSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h <= 32768; ++h) {
    const uint16_t v = FileSampleFromHost16(h);
    ASSERT_EQ(HostSampleFromFile16(v), h) << "host value " << h;
  }
  EXPECT_EQ(HostSampleFromFile16(0), 0);
  EXPECT_EQ(HostSampleFromFile16(65535), 32768);
  EXPECT_EQ(FileSampleFromHost16(32768), 65535);
  // The counter is 32 bits wide because a uint16_t could never pass 65535 and the loop would not
  // end. It starts at 1 so that v - 1 doesn't wrap.
  for (uint32_t v = 1; v <= 65535; ++v)
    ASSERT_LE(HostSampleFromFile16(v - 1), HostSampleFromFile16(v)) << "file value " << v;
}

TEST(HostBytes, SixteenBitHostSamplesRoundTripThroughAFile) {
  ImageFile image = MakeImage(5, 3, 4, 16);
  // This call only provides a buffer of the right size, two bytes for each sample; the loop below
  // overwrites its contents.
  std::vector<uint8_t> host = HostBytesFromImage(image);
  ASSERT_EQ(host.size(), image.samples.size() * 2);
  for (size_t i = 0; i < host.size(); i += 2) {
    // The remainder keeps h within the host range of 0 to 32768, where the mapping is exact. For i
    // = 2, h is 1954 or 0x07a2, stored low byte first as a2 07; for i = 34, 33218 wraps to 449.
    const uint16_t h = uint16_t((i * 977) % 32769);
    host[i] = uint8_t(h);
    host[i + 1] = uint8_t(h >> 8);
  }
  // No length is passed, so the buffer must already match the image's dimensions, channels and
  // depth; the size check above makes sure of it.
  ImageFromHostBytes(host.data(), &image);
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_EQ(EncodeImage(image, imageFormatPNG, &bytes, &error), imageOk) << error;
  ImageFile back;
  ASSERT_EQ(DecodeImage(bytes.data(), bytes.size(), &back, &error), imageOk) << error;
  EXPECT_EQ(HostBytesFromImage(back), host);
}

TEST(HostBytes, EightBitSamplesAreBytes) {
  const ImageFile image = MakeImage(4, 2, 3, 8);
  const std::vector<uint8_t> host = HostBytesFromImage(image);
  ASSERT_EQ(host.size(), image.samples.size());
  for (size_t i = 0; i < host.size(); ++i) ASSERT_EQ(host[i], image.samples[i]);
}

TEST(ImageDecode, ReadsNetpbmHeadersWithComments) {
  const std::string ppm = "P6 # comment\n2 # width\n1\n255\n\x01\x02\x03\x04\x05\x06";
  ImageFile image;
  std::string error;
  ASSERT_EQ(DecodeImage(reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size(), &image, &error),
            imageOk)
      << error;
  EXPECT_EQ(image.samples, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
  // The samples contain zero bytes, so the literal has to go through Bytes to keep its full
  // length.
  const std::string pam = Bytes(
      "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
      "\x12\x34\x00\x01\xff\xfe\x80\x00");
  // Decodes into the image that still holds the PPM, so the earlier size, depth and samples must
  // be replaced, not added to.
  ASSERT_EQ(DecodeImage(reinterpret_cast<const uint8_t*>(pam.data()), pam.size(), &image, &error),
            imageOk)
      << error;
  EXPECT_EQ(image.depth, 16);
  // With a MAXVAL of 65535 each sample takes two bytes, high byte first: 12 34 reads as 0x1234.
  EXPECT_EQ(image.samples, (std::vector<uint16_t>{0x1234, 0x0001, 0xfffe, 0x8000}));
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct MalformedCase {
  const char* name;
  std::string bytes;
  int32_t expected;
};

// Prints the name alone, which keeps the binary file contents out of the test log.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedImage : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedImage, IsRefused) {
  const MalformedCase& c = GetParam();
  ImageFile image;
  std::string error;
  EXPECT_EQ(
      DecodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &image, &error),
      c.expected);
  // A reason follows the kind of fault.
  EXPECT_FALSE(error.empty());
  // A trailing space would mean a prefix such as "malformed PNG: " with nothing after it, which is
  // what the UnexplainedPng case could provoke.
  EXPECT_NE(error.back(), ' ') << error;
}

// Empty image-data chunks hold no data: before the first chunk with data (where the decoder has
// no buffer yet to copy their zero bytes to) and after it, they change nothing.
TEST(ImageDecode, EmptyImageDataChunksChangeNothing) {
  for (int32_t depth : {8, 16}) {
    const ImageFile image = MakeImage(5, 4, 4, depth);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_EQ(EncodeImage(image, imageFormatPNG, &bytes, &error), imageOk) << error;
    // A complete PNG chunk: a length of zero, the type, no data, then the checksum, which covers
    // the type even when there is no data.
    const uint8_t kEmptyData[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
    const std::string file(bytes.begin(), bytes.end());
    // A chunk starts with its four-byte length, so the insertion point lies four bytes before the
    // type.
    const size_t data = file.find("IDAT") - 4;
    const size_t end = file.find("IEND") - 4;
    ASSERT_LT(data, end);
    // The later position is filled first: inserting at data would move IEND by 12 bytes and make
    // end stale. Offsets are used because each insert can invalidate iterators.
    bytes.insert(bytes.begin() + long(end), kEmptyData, kEmptyData + sizeof kEmptyData);
    bytes.insert(bytes.begin() + long(data), kEmptyData, kEmptyData + sizeof kEmptyData);
    bytes.insert(bytes.begin() + long(data), kEmptyData, kEmptyData + sizeof kEmptyData);
    ImageFile decoded;
    ASSERT_EQ(DecodeImage(bytes.data(), bytes.size(), &decoded, &error), imageOk) << error;
    EXPECT_EQ(decoded.depth, depth);
    EXPECT_EQ(decoded.channels, 4);
    EXPECT_EQ(decoded.samples, image.samples);
  }
}

// A PNG whose header is sound and whose image data breaks off: the decoder fails without a
// reason of its own.
std::string UnexplainedPng() {
  const char* hex =
      "89504e470d0a1a0a0000000d494844520000000400000005100600000032b03d009100980049444154785ee7"
      "b5d0";
  std::string bytes;
  // Each pair of hex digits becomes one byte. The loop stops at the closing NUL, and an unpaired
  // last digit would be ignored.
  for (const char* p = hex; p[0] && p[1]; p += 2) bytes.push_back(char(std::stoi(std::string(p, 2), nullptr, 16)));
  return bytes;
}

// A sound header, then an image-data chunk that states 2 GB and holds two bytes: refused before
// the decoder makes room for what the chunk states.
std::string PngWithLongChunk() {
  // This must stay an array: sizeof then counts the embedded zero bytes, which a pointer would
  // lose. A hex escape takes in every hex digit that follows, so take care when placing a letter
  // from A to F after one.
  static const char bytes[] =
      "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x05\0\0\0\x03\x08\x02\0\0\0\xd4\x54\x52\xaf"
      "\x7f\xff\xff\xf0IDATx^";
  return std::string(bytes, sizeof bytes - 1);
}

// Varied 16-bit samples compress poorly, so the file is long enough for the cut at half its length
// to fall well past the header.
std::string TruncatedPng() {
  std::vector<uint8_t> bytes;
  std::string error;
  EncodeImage(MakeImage(20, 20, 3, 16), imageFormatPNG, &bytes, &error);
  return std::string(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
}

// The codes tell apart faults that look alike. Widths of 0 and 40000 are readable numbers out of
// range, hence imageErrTooLarge; -1 and a number too long for 64 bits fail as numbers, hence
// imageErrFormat.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedImage,
    testing::ValuesIn(std::vector<MalformedCase>{
        {"Empty", "", imageErrFormat},
        {"UnknownMagic", "GIF89a", imageErrFormat},
        {"AsciiPpm", "P3\n1 1\n255\n1 2 3\n", imageErrFormat},
        {"PpmShortData", "P6\n2 2\n255\n\x01\x02\x03", imageErrFormat},
        {"PpmNoHeaderEnd", "P6\n2 2\n255", imageErrFormat},
        {"PpmOddMaxval", "P6\n1 1\n1023\n\x01\x02\x03\x04\x05\x06", imageErrUnsupported},
        {"PpmZeroWidth", "P6\n0 1\n255\n", imageErrTooLarge},
        {"PpmHugeWidth", "P6\n40000 1\n255\n", imageErrTooLarge},
        {"PpmNegativeWidth", "P6\n-1 1\n255\n", imageErrFormat},
        {"PpmOverlongNumber", "P6\n99999999999999999999 1\n255\n", imageErrFormat},
        {"PamGray", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x01",
         imageErrUnsupported},
        {"PamNoEnd", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", imageErrFormat},
        {"PamMissingMaxval", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\n\x01\x02\x03",
         imageErrFormat},
        {"TruncatedPng", TruncatedPng(), imageErrFormat},
        {"UnexplainedPng", UnexplainedPng(), imageErrFormat},
        {"PngChunkPastTheEnd", PngWithLongChunk(), imageErrFormat},
    }),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

TEST(ImageFiles, WriteAndReadBack) {
  // The extension selects the format, as WriteImageFile is given none. Each test that writes a
  // file uses its own name in the working directory, so they don't disturb one another.
  const std::string path = "imageio_test_file.pam";
  const ImageFile image = MakeImage(6, 4, 4, 16);
  std::string error;
  ASSERT_EQ(WriteImageFile(path, image, &error), imageOk) << error;
  ASSERT_EQ(WriteImageFile(path, image, &error), imageOk)
      << "replacing an existing file: " << error;
  ImageFile back;
  ASSERT_EQ(ReadImageFile(path, &back, &error), imageOk) << error;
  EXPECT_EQ(back.samples, image.samples);
  std::remove(path.c_str());
}

TEST(ImageFiles, UnknownExtensionWritesNothing) {
  const std::string path = "imageio_test_file.bmp";
  std::string error;
  EXPECT_EQ(WriteImageFile(path, MakeImage(2, 2, 3, 8), &error), imageErrUnsupported);
  // The refusal must come before the file is created, so opening it has to fail.
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  // A dot in a folder's name doesn't start an extension, and the next check shows that letter case
  // is ignored.
  EXPECT_EQ(ImageFormatFromPath("a.dir/file"), imageFormatUnknown);
  EXPECT_EQ(ImageFormatFromPath("OUT.PNG"), imageFormatPNG);
}

TEST(ImageFiles, MalformedFileNamesTheFileAndTheReason) {
  const std::string path = "imageio_test_unexplained.png";
  const std::string bytes = UnexplainedPng();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  ImageFile image;
  std::string error;
  EXPECT_EQ(ReadImageFile(path, &image, &error), imageErrFormat);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(error.rfind(path + ": malformed PNG: ", 0), 0u) << error;
  // The text between the path and the reason, ": malformed PNG: ", is 17 characters long, so a
  // longer message has a reason after it.
  EXPECT_GT(error.size(), path.size() + 17) << error;
  std::remove(path.c_str());
}

TEST(ImageFiles, MissingFileIsAnOpenError) {
  ImageFile image;
  std::string error;
  EXPECT_EQ(ReadImageFile("no_such_image_file.png", &image, &error), imageErrOpen);
  EXPECT_NE(error.find("no_such_image_file.png"), std::string::npos);
}

}  // namespace
