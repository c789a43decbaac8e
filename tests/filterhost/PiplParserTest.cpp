// PiPL parsing on byte arrays: a well-formed list read field by field, with lengths that count
// their padding or not and either stepping, and malformed ones refused with a message, never read
// past their end.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tools/filterhost/PiplParser.h"

namespace {

// Builds PiPL resource bytes property by property.
struct PiplBuilder {
  // INT32_MIN serves as the marker so that other values, -4 and 1000 among them, can be written as
  // wrong lengths.
  static constexpr int32_t kDataLength = INT32_MIN;  // store the data's own length
  std::vector<uint8_t> bytes;
  int32_t count = 0;
  bool lengthsCountPadding = false;  // the stored length of a padded property counts its padding

  PiplBuilder() { Header(1, 0); }
  // Starts the list over with a 10-byte header: signature in bytes 0 and 1, version in 2 to 5,
  // number of properties in 6 to 9. It leaves count alone, so it has to come before the first
  // Property.
  void Header(int16_t signature, int32_t version) {
    bytes.clear();
    Put16(uint16_t(signature));
    Put32(uint32_t(version));
    Put32(0);
  }
  void Put16(uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  // Appends 16 bytes of signature, key, a zero and length, then the data. With pad, zeros bring
  // the end to 2 more than a multiple of 4, where the header ends too, so each padded property
  // starts equally aligned. A storedLength is written as given and changes neither data nor
  // padding, which is how a malformed list can lie about its size.
  PiplBuilder& Property(OSType key, const std::vector<uint8_t>& data, bool pad = true,
                        int32_t storedLength = kDataLength) {
    Put32(FourCC("8BIM"));
    Put32(key);
    Put32(0);
    const size_t lengthAt = bytes.size();
    Put32(uint32_t(storedLength != kDataLength ? storedLength : int32_t(data.size())));
    bytes.insert(bytes.end(), data.begin(), data.end());
    while (pad && bytes.size() % 4 != 2) bytes.push_back(0);  // the header is 10 bytes
    // Runs after the padding because the length to store is only known then: 9 bytes of data get 3
    // zeros, and the 9 is overwritten by 12. A length given by the caller stays.
    if (pad && lengthsCountPadding && storedLength == kDataLength) {
      const uint32_t padded = uint32_t(bytes.size() - lengthAt - 4);
      for (int i = 0; i < 4; ++i) bytes[lengthAt + size_t(i)] = uint8_t(padded >> (8 * i));
    }
    ++count;
    // Rewritten at each call, so bytes is a complete list after any number of properties.
    for (int i = 0; i < 4; ++i) bytes[6 + i] = uint8_t(uint32_t(count) >> (8 * i));
    return *this;
  }
  static std::vector<uint8_t> LE32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
  // pascal puts the number of characters first, and zero adds a final 0 which that number leaves
  // out: "Velmora" with both takes 1 + 7 + 1 = 9 bytes. The number is a single byte, so such a
  // text can have at most 255 characters.
  static std::vector<uint8_t> Text(const std::string& s, bool pascal, bool zero) {
    std::vector<uint8_t> data;
    if (pascal) data.push_back(uint8_t(s.size()));
    data.insert(data.end(), s.begin(), s.end());
    if (zero) data.push_back(0);
    return data;
  }
};

// How a list's properties are laid out: the data zero-padded to a multiple of 4, its length
// without the padding or with it; or the data packed without any padding.
enum class Layout { kLengthsWithoutPadding, kLengthsWithPadding, kNoPadding };

// The order matters to other tests: catg is properties[3] and starts at byte 70, after the 10-byte
// header and three properties of 20 bytes. Its 9 bytes of data are the first that are not a
// multiple of 4, so the layouts begin to differ there. fici holds 28 bytes, four for each of seven
// cases.
PiplBuilder FilterPipl(Layout layout = Layout::kLengthsWithoutPadding) {
  PiplBuilder b;
  b.lengthsCountPadding = layout == Layout::kLengthsWithPadding;
  const bool pad = layout != Layout::kNoPadding;
  b.Property(FourCC("kind"), PiplBuilder::LE32(FourCC("8BFM")), pad)
      .Property(FourCC("vers"), PiplBuilder::LE32(0x00040000), pad)
      .Property(FourCC("prty"), PiplBuilder::LE32(0), pad)
      .Property(FourCC("catg"), PiplBuilder::Text("Velmora", true, true), pad)
      .Property(FourCC("name"), PiplBuilder::Text("Hushgrain...", true, false), pad)
      .Property(FourCC("wx86"), PiplBuilder::Text("ENTRYPOINT", false, true), pad)
      .Property(FourCC("mode"), {0x10, 0x10}, pad)
      .Property(FourCC("enbl"), PiplBuilder::Text("in (PSHOP_ImageMode, RGBMode)", false, true),
                pad)
      .Property(FourCC("fici"), {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1,
                                 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},
                pad);
  return b;
}

// The values FilterPipl stores, whatever its layout.
void ExpectTheFilterPipl(const PiplInfo& info) {
  EXPECT_EQ(info.kind, kPiplKindFilter);
  EXPECT_EQ(info.version, 0x00040000);
  EXPECT_EQ(info.category, "Velmora");
  EXPECT_EQ(info.name, "Hushgrain...");
  EXPECT_EQ(info.entryX86, "ENTRYPOINT");
  EXPECT_EQ(info.modes, 0x1010);
  EXPECT_TRUE(PiplSupportsMode(info, plugInModeRGBColor));
  EXPECT_TRUE(PiplSupportsMode(info, plugInModeRGB48));
  EXPECT_FALSE(PiplSupportsMode(info, plugInModeGrayScale));
  EXPECT_EQ(info.enableExpression, "in (PSHOP_ImageMode, RGBMode)");
  // An ASSERT leaves only this function, not the test that called it. Here it keeps the cases
  // below from being checked when there are none.
  ASSERT_TRUE(info.hasFilterCases);
  EXPECT_EQ(info.filterCases[0].flags1, 1);
  EXPECT_EQ(info.filterCases[2].flags1, 0);
  EXPECT_EQ(info.filterCases[5].inputHandling, 0);
  // The last case holds 1, 2, 3, 4, so a field read from the wrong one of the four bytes gives
  // another number.
  EXPECT_EQ(info.filterCases[6].flags2, 4);
  EXPECT_EQ(info.properties.size(), 9u);
}

TEST(PiplParser, ReadsEveryPropertyOfAFilter) {
  const PiplBuilder b = FilterPipl();
  PiplInfo info;
  std::string error;
  ASSERT_EQ(ParsePipl(b.bytes.data(), b.bytes.size(), PiplStepping::kRoundedUp, &info, &error),
            noErr)
      << error;
  ExpectTheFilterPipl(info);
  // Checked again because a failure inside the helper does not stop this test, and the next line
  // needs the fourth entry.
  ASSERT_EQ(info.properties.size(), 9u);
  EXPECT_EQ(info.properties[3].length, 9);  // as stored: without the padding
  const std::string text = DescribePipl(info);
  EXPECT_NE(text.find("name: \"Hushgrain...\""), std::string::npos) << text;
  EXPECT_NE(text.find("entry point (wx86): ENTRYPOINT"), std::string::npos) << text;
  EXPECT_NE(text.find("(RGB, RGB48)"), std::string::npos) << text;
  EXPECT_NE(text.find("(cannot filter)"), std::string::npos) << text;
}

// Hosts that round each length up to a multiple of 4 read a list whether its lengths count the
// padding or not; hosts that step by the length as stored read only lists whose lengths lead to
// the next property: with the padding counted, or with no padding at all.
struct SteppingCase {
  const char* name;
  Layout layout;
  PiplStepping stepping;
  bool read;
  int32_t catgLength;   // as stored, when the list is read
  const char* message;  // part of the error text, when it is refused
};

void PrintTo(const SteppingCase& c, std::ostream* os) { *os << c.name; }

// catg's 9 bytes of data start at byte 86. With padding the next property is at 98: rounding 9 up
// to 12 gets there, and so does a stored 12, but a stored 9 taken as it is leads to 95, inside the
// padding, and is refused. Packed without padding, the next property is at 95 and the stored 9 is
// right.
const SteppingCase kSteppingCases[] = {
    {"LengthsWithoutPaddingRoundedUp", Layout::kLengthsWithoutPadding, PiplStepping::kRoundedUp,
     true, 9, ""},
    {"LengthsWithPaddingRoundedUp", Layout::kLengthsWithPadding, PiplStepping::kRoundedUp, true, 12,
     ""},
    {"LengthsWithPaddingAsStored", Layout::kLengthsWithPadding, PiplStepping::kAsStored, true, 12,
     ""},
    {"NoPaddingAsStored", Layout::kNoPadding, PiplStepping::kAsStored, true, 9, ""},
    {"LengthsWithoutPaddingAsStored", Layout::kLengthsWithoutPadding, PiplStepping::kAsStored,
     false, 0, "property 'catg' at byte 70 has length 9, not a multiple of 4"},
};

class PiplParserStepping : public testing::TestWithParam<SteppingCase> {};

TEST_P(PiplParserStepping, ReadsTheListOrNamesTheLengthThatLeftThePadding) {
  const SteppingCase& c = GetParam();
  const PiplBuilder b = FilterPipl(c.layout);
  PiplInfo info;
  std::string error;
  const int32_t result = ParsePipl(b.bytes.data(), b.bytes.size(), c.stepping, &info, &error);
  if (!c.read) {
    EXPECT_EQ(result, filterBadParameters);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    return;
  }
  ASSERT_EQ(result, noErr) << error;
  ExpectTheFilterPipl(info);
  ASSERT_EQ(info.properties.size(), 9u);
  EXPECT_EQ(info.properties[3].length, c.catgLength);
}

INSTANTIATE_TEST_SUITE_P(Resources, PiplParserStepping, testing::ValuesIn(kSteppingCases),
                         [](const testing::TestParamInfo<SteppingCase>& info) {
                           return std::string(info.param.name);
                         });

// "Entry" with its zero is 6 bytes at the very end of the list. Rounding up gives 8, two bytes
// beyond the end, which the parser must accept for the last property rather than refuse.
TEST(PiplParser, AcceptsALastPropertyWithoutPadding) {
  PiplBuilder b;
  b.Property(FourCC("kind"), PiplBuilder::LE32(FourCC("8BFM")))
      .Property(FourCC("wx86"), PiplBuilder::Text("Entry", false, true), false);
  PiplInfo info;
  std::string error;
  ASSERT_EQ(ParsePipl(b.bytes.data(), b.bytes.size(), PiplStepping::kRoundedUp, &info, &error),
            noErr)
      << error;
  EXPECT_EQ(info.entryX86, "Entry");
}

// zzzz stands first with 3 bytes of data, so kind is only found if the parser steps over it by the
// rounded length. Both are listed, and an unknown key is no error.
TEST(PiplParser, ListsUnknownPropertiesWithoutReadingThem) {
  PiplBuilder b;
  b.Property(FourCC("zzzz"), {1, 2, 3}).Property(FourCC("kind"), PiplBuilder::LE32(FourCC("8BFM")));
  PiplInfo info;
  std::string error;
  ASSERT_EQ(ParsePipl(b.bytes.data(), b.bytes.size(), PiplStepping::kRoundedUp, &info, &error),
            noErr)
      << error;
  EXPECT_EQ(info.properties.size(), 2u);
  EXPECT_TRUE(info.hasKind);
}

// A broken list and the words its refusal must contain. Only these are searched for, so the rest
// of the message may change.
struct MalformedPipl {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;  // part of the error text
};

void PrintTo(const MalformedPipl& c, std::ostream* os) { *os << c.name; }

// size must not exceed the length, as resize would then append zeros instead of cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<MalformedPipl> MalformedCases() {
  std::vector<MalformedPipl> cases;
  const std::vector<uint8_t> good = FilterPipl().bytes;
  cases.push_back({"Empty", {}, "header"});
  cases.push_back({"ShortHeader", Truncated(good, 9), "header"});
  PiplBuilder b;
  b.Header(2, 0);
  cases.push_back({"Signature", b.bytes, "signature"});
  b.Header(1, 1);
  cases.push_back({"Version", b.bytes, "version"});
  std::vector<uint8_t> count = good;
  count[9] = 0x7F;  // 2 billion properties
  cases.push_back({"HugeCount", count, "count"});
  std::vector<uint8_t> negative = good;
  // Byte 9 is the top byte of the count, and 0x80 sets its sign bit, so the number is negative as
  // an int32_t.
  negative[9] = 0x80;
  cases.push_back({"NegativeCount", negative, "count"});
  // fici is 16 bytes of header and 28 of data; without the last 30 bytes, 14 of its header remain.
  cases.push_back({"EndsInPropertyHeader", Truncated(good, good.size() - 30), "ends inside"});
  PiplBuilder longer;
  longer.Property(FourCC("kind"), PiplBuilder::LE32(FourCC("8BFM")), true, 1000);
  cases.push_back({"LengthBeyondEnd", longer.bytes, "exceeds"});
  PiplBuilder negativeLength;
  // A negative length must give the same refusal as one that is too long.
  negativeLength.Property(FourCC("kind"), PiplBuilder::LE32(FourCC("8BFM")), true, -4);
  cases.push_back({"NegativeLength", negativeLength.bytes, "exceeds"});
  PiplBuilder shortKind;
  // Padding makes four bytes available, but the stored length is 2, and that is what counts.
  shortKind.Property(FourCC("kind"), {'M', 'F'});
  cases.push_back({"ShortKind", shortKind.bytes, "at least 4"});
  PiplBuilder pascal;
  pascal.Property(FourCC("name"), {40, 'a', 'b'});
  cases.push_back({"PascalLengthBeyondData", pascal.bytes, "characters in"});
  PiplBuilder emptyName;
  emptyName.Property(FourCC("name"), {});
  cases.push_back({"EmptyPascalString", emptyName.bytes, "at least 1"});
  PiplBuilder fici;
  // One byte short of seven cases of four. The padding adds a 28th byte, which must not count.
  fici.Property(FourCC("fici"), std::vector<uint8_t>(27, 1));
  cases.push_back({"ShortFilterCases", fici.bytes, "at least 28"});
  return cases;
}

class PiplParserMalformed : public testing::TestWithParam<MalformedPipl> {};

TEST_P(PiplParserMalformed, IsRefusedWithAMessage) {
  const MalformedPipl& c = GetParam();
  // A copy of exactly the bytes, so that a read past the end shows under the checkers.
  std::vector<uint8_t> bytes = c.bytes;
  PiplInfo info;
  std::string error;
  // An empty list goes in as a null pointer with size 0, which the parser has to refuse without
  // reading.
  EXPECT_EQ(ParsePipl(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                      PiplStepping::kRoundedUp, &info, &error),
            filterBadParameters);
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Resources, PiplParserMalformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedPipl>& info) {
                           return std::string(info.param.name);
                         });

// Cuts the list at every size from 0 to one byte less than the whole. The three largest sizes are
// only run, with no result expected of them.
TEST(PiplParser, SurvivesEveryTruncationOfAGoodList) {
  const std::vector<uint8_t> good = FilterPipl().bytes;
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + long(size));
    PiplInfo info;
    std::string error;
    const int32_t result =
        ParsePipl(bytes.data(), bytes.size(), PiplStepping::kRoundedUp, &info, &error);
    // Only the last property's padding may be cut off.
    if (size + 3 < good.size()) {
      EXPECT_EQ(result, filterBadParameters) << size;
    }
  }
}

}  // namespace
