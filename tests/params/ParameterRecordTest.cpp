/*
 * Checks the length-prefixed strings, the parameter set and the block header in memory, all in
 * native byte order. Buffers are often filled with a marker byte first, so that the checks can
 * tell written bytes from untouched ones. The string helpers come first because the set's name is
 * such a string. The last test works on the one current set shared by the process, and therefore
 * resets it before reading anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/ParameterRecord.h"

namespace {

std::string Text(const uint8_t* s) {
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

void SetText(uint8_t* s, const std::string& text) {
  s[0] = uint8_t(text.size());
  std::memcpy(s + 1, text.data(), text.size());
}

TEST(ShortString, CopyMovesLengthAndCharactersOnly) {
  ShortString source;
  ShortString destination;
  std::memset(destination, 0xEE, sizeof destination);
  SetText(source, "Reset");
  CopyShortString(source, destination);
  EXPECT_EQ(Text(destination), "Reset");
  // "Reset" fills indexes 0 to 5 with its length and characters, so index 6 is the first byte the
  // copy must leave alone.
  EXPECT_EQ(destination[6], 0xEE);
}

TEST(ShortString, AppendDropsWhatDoesNotFit) {
  ShortString head;
  ShortString tail;
  SetText(head, std::string(250, 'a'));
  SetText(tail, "0123456789");
  // The first argument is appended to the second. Of 250 + 10 characters only 255 can be counted,
  // so the last five digits are dropped.
  AppendShortString(tail, head);
  EXPECT_EQ(Text(head), std::string(250, 'a') + "01234");

  SetText(head, "ab");
  SetText(tail, "cd");
  AppendShortString(tail, head);
  EXPECT_EQ(Text(head), "abcd");
}

TEST(ShortString, EqualComparesLengthByteAndTheFirstStringsCharacters) {
  ShortString a;
  ShortString b;
  SetText(a, "Reset");
  SetText(b, "Reset");
  b[6] = 'x';  // beyond the first string: never looked at
  EXPECT_TRUE(ShortStringsEqual(a, b));
  // The first five characters still match, so the length byte alone makes these strings unequal.
  SetText(b, "Resets");
  EXPECT_FALSE(ShortStringsEqual(a, b));
  SetText(b, "Reser");
  EXPECT_FALSE(ShortStringsEqual(a, b));
}

TEST(ShortString, ConversionsToAndFromCStrings) {
  ShortString s;
  // The return value is the stored length after cutting, not the 300 characters of the input.
  EXPECT_EQ(CStringToShortString(std::string(300, 'z').c_str(), s), 255);
  EXPECT_EQ(Text(s), std::string(255, 'z'));

  // The longest short string needs 255 characters plus a terminator, so 256 bytes are the least a
  // destination of unknown content needs.
  char text[257];
  SetText(s, "Hushgrain");
  EXPECT_EQ(ShortStringToCString(s, text), 9);
  EXPECT_STREQ(text, "Hushgrain");

  // In place: the same buffer as source and destination.
  char shared[256] = "Load...";
  // The text moves up by one byte to make room for the length: the characters at 0 to 6 end up at
  // 1 to 7. The length has to be measured first and the overlap respected, or a front-to-back copy
  // would repeat the "L".
  EXPECT_EQ(CStringToShortString(shared, reinterpret_cast<uint8_t*>(shared)), 7);
  EXPECT_EQ(Text(reinterpret_cast<uint8_t*>(shared)), "Load...");

  EXPECT_EQ(CStringToShortString("", s), 0);
  EXPECT_EQ(s[0], 0);
}

TEST(ParameterSet, ResetGivesTheDefaults) {
  ParameterSet set;
  std::memset(&set, 0x55, sizeof set);
  ResetParameterSet(set);
  EXPECT_EQ(set.showDialog, 1);
  EXPECT_EQ(Text(set.name), "Untitled parameters");
  EXPECT_EQ(set.settings.value[0], 4);
  EXPECT_EQ(set.settings.value[1], 20);
  EXPECT_EQ(set.settings.value[2], 0);
  EXPECT_EQ(set.settings.value[3], 0);
}

struct ClampCase {
  FilterSettings in;
  FilterSettings out;
};

class ClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampTest, SettingsEndInTheirRanges) {
  ParameterSet set;
  // Gives the flag and the name defined values, since the case supplies the settings alone.
  ResetParameterSet(set);
  set.settings = GetParam().in;
  ClampParameterSet(set);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(set.settings.value[i], GetParam().out.value[i]) << i;
}

// The first setting ends between 1 and 10, so 0 becomes 1 and 50 becomes 10. The second may be 0
// and stops at 100, the third rises from -3 to 0, and the fourth stops at 100. The INT32 extremes
// check that the comparison itself does not overflow.
INSTANTIATE_TEST_SUITE_P(Cases, ClampTest,
                         ::testing::ValuesIn(std::vector<ClampCase>{
                             {{{0, 250, -3, 100}}, {{1, 100, 0, 100}}},
                             {{{-5, 0, 100, 1}}, {{1, 0, 100, 1}}},
                             {{{50, 50, 50, 50}}, {{10, 50, 50, 50}}},
                             {{{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}}, {{1, 100, 0, 100}}},
                             {{{10, 20, 0, 0}}, {{10, 20, 0, 0}}},
                         }));

TEST(ParameterSet, CopyMovesEveryField) {
  ParameterSet source;
  ParameterSet destination;
  ResetParameterSet(source);
  std::memset(&destination, 0, sizeof destination);
  source.showDialog = 0;
  SetText(source.name, "Mine");
  source.settings = FilterSettings{{7, 8, 9, 10}};
  CopyParameterSet(source, destination);
  EXPECT_EQ(destination.showDialog, 0);
  EXPECT_EQ(Text(destination.name), "Mine");
  EXPECT_EQ(std::memcmp(&destination.settings, &source.settings, sizeof source.settings), 0);
}

TEST(ParameterBlock, HeaderWords) {
  ParameterBlock block;
  std::memset(&block, 0xAB, sizeof block);
  FillBlockHeader(block);
  EXPECT_EQ(block.signature, 0x48555348u);
  EXPECT_EQ(block.recordType, 0x50726D73u);
  EXPECT_EQ(block.formatVersion, 3);
  EXPECT_EQ(block.editionTag, 0x73746420u);
  EXPECT_EQ(block.editionNumber, 100);
  EXPECT_EQ(block.reserved, 0u);
  EXPECT_EQ(block.set.showDialog, int32_t(0xABABABAB));  // the set is not touched
}

TEST(CurrentSet, ResetAndShowDialogFlag) {
  // The current set outlives a single test, so its state is unknown until this reset.
  ResetCurrentParameters();
  EXPECT_EQ(ShowDialogRequested(), 1);
  EXPECT_EQ(CurrentParameterSet().settings.value[1], 20);
  // The flag has no storage of its own: it is the current set's showDialog field, as the next two
  // checks show.
  SetShowDialog(0);
  EXPECT_EQ(ShowDialogRequested(), 0);
  EXPECT_EQ(CurrentParameterSet().showDialog, 0);
  // CurrentParameterSet returns a reference, so this write changes the shared set directly and no
  // range is applied.
  CurrentParameterSet().settings.value[0] = 50;  // stays unclamped
  EXPECT_EQ(CurrentParameterSet().settings.value[0], 50);
  ResetCurrentParameters();
  EXPECT_EQ(CurrentParameterSet().settings.value[0], 4);
  EXPECT_EQ(ShowDialogRequested(), 1);
}

}  // namespace
