// Reads the registration resources back out of the built module and compares them, byte for byte,
// with what a host expects to find.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "PluginModule.h"

namespace {

constexpr WORD kUsEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr int kPiplId = 16000;

using Bytes = std::vector<uint8_t>;

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The code property names the entry point for the module's own machine.
#if defined(__x86_64__)
constexpr const char* kCodeProperty = "8664";
#else
constexpr const char* kCodeProperty = "wx86";
#endif

// The properties in the order a host finds them, all with vendor 8BIM and property id 0.
struct ExpectedProperty {
  const char* key;
  Bytes data;
};

std::vector<ExpectedProperty> ExpectedProperties() {
  const Bytes flatCase = {1, 1, 1, 0};
  const Bytes otherCase = {1, 1, 0, 0};
  Bytes filterCases = flatCase + flatCase;
  for (int i = 0; i < 5; ++i) filterCases = filterCases + otherCase;
  return {
      {"kind", TextBytes("MFB8")},
      {"vers", {0x00, 0x00, 0x04, 0x00}},
      {"prty", {0, 0, 0, 0}},
      {"catg", Bytes{7} + TextBytes("Velmora") + Bytes{0}},
      {"name", Bytes{12} + TextBytes("Hushgrain...")},
      {kCodeProperty, TextBytes("ENTRYPOINT") + Bytes{0}},
      {"mode", {0x10, 0x10}},  // RGB and RGB48
      {"enbl", TextBytes("in ( PSHOP_ImageMode, RGBMode, RGB48Mode )") + Bytes{0}},
      {"fici", filterCases},
  };
}

// A four-character code as the module stores it: a little-endian integer, first character high.
Bytes StoredCode(const char* code) {
  return {uint8_t(code[3]), uint8_t(code[2]), uint8_t(code[1]), uint8_t(code[0])};
}

uint32_t ReadLittle32(const Bytes& bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
         uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

struct PluginResources : testing::Test {
  static HMODULE module;
  static Bytes pipl;

  static void SetUpTestSuite() {
    module = LoadPluginModuleAsData();
    if (module == nullptr) return;
    HRSRC info = FindResourceExA(module, "PIPL", MAKEINTRESOURCEA(kPiplId), kUsEnglish);
    if (info == nullptr) return;
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
    if (data != nullptr) pipl.assign(data, data + SizeofResource(module, info));
  }
  static void TearDownTestSuite() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
    pipl.clear();
  }
  void SetUp() override {
    ASSERT_NE(module, nullptr) << PluginModulePath() << " does not load";
    ASSERT_FALSE(pipl.empty()) << "no PIPL 16000 in US English";
  }

  // The offset of the property with the given index, stepping by each stored length as it is, as
  // the hosts that do not round it up do.
  static size_t PropertyOffset(size_t index) {
    size_t offset = 10;
    for (size_t i = 0; i < index && offset + 16 <= pipl.size(); ++i) {
      offset += 16 + ReadLittle32(pipl, offset + 12);
    }
    return offset;
  }
};
HMODULE PluginResources::module = nullptr;
Bytes PluginResources::pipl;

BOOL CALLBACK CountLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
  reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
  return TRUE;
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
  reinterpret_cast<std::vector<uintptr_t>*>(context)->push_back(
      IS_INTRESOURCE(name) ? uintptr_t(name) : ~uintptr_t(0));
  return TRUE;
}

TEST_F(PluginResources, OnePiplWithId16000InUsEnglishOnly) {
  std::vector<uintptr_t> names;
  EnumResourceNamesA(module, "PIPL", CountName, LONG_PTR(&names));
  EXPECT_EQ(names, std::vector<uintptr_t>{kPiplId});
  std::vector<WORD> languages;
  EnumResourceLanguagesA(module, "PIPL", MAKEINTRESOURCEA(kPiplId), CountLanguage,
                         LONG_PTR(&languages));
  EXPECT_EQ(languages, std::vector<WORD>{kUsEnglish});
}

TEST_F(PluginResources, PiplHeaderAndTotalLength) {
  const size_t count = ExpectedProperties().size();
  ASSERT_GE(pipl.size(), 10u);
  EXPECT_EQ(pipl[0] | pipl[1] << 8, 1) << "list signature";
  EXPECT_EQ(ReadLittle32(pipl, 2), 0u) << "property-list version";
  EXPECT_EQ(ReadLittle32(pipl, 6), count) << "property count";
  // The last property's padding ends the resource: nothing follows it.
  EXPECT_EQ(PropertyOffset(count), pipl.size());
}

// Hosts that step to the next property by the stored length without rounding it up find every
// property only when each length counts its data's padding.
TEST_F(PluginResources, EveryStoredLengthIsAMultipleOfFour) {
  for (size_t i = 0; i < ExpectedProperties().size(); ++i) {
    const size_t offset = PropertyOffset(i);
    ASSERT_LE(offset + 16, pipl.size()) << "the list ends before property " << i;
    EXPECT_EQ(ReadLittle32(pipl, offset + 12) % 4, 0u) << ExpectedProperties()[i].key;
  }
}

struct PiplProperty : PluginResources, testing::WithParamInterface<size_t> {};

TEST_P(PiplProperty, MatchesByteForByteWithZeroPadding) {
  const ExpectedProperty expected = ExpectedProperties()[GetParam()];
  const size_t offset = PropertyOffset(GetParam());
  const size_t padded = (expected.data.size() + 3) / 4 * 4;
  ASSERT_LE(offset + 16 + padded, pipl.size()) << "the list ends before " << expected.key;

  const Bytes header(pipl.begin() + long(offset), pipl.begin() + long(offset) + 16);
  // The stored length counts the padding.
  const Bytes length = {uint8_t(padded), 0, 0, 0};
  const Bytes expectedHeader =
      StoredCode("8BIM") + StoredCode(expected.key) + Bytes{0, 0, 0, 0} + length;
  EXPECT_EQ(header, expectedHeader) << "vendor, key, id and length of " << expected.key;
  const Bytes stored(pipl.begin() + long(offset) + 16, pipl.begin() + long(offset + 16 + padded));
  EXPECT_EQ(stored, expected.data + Bytes(padded - expected.data.size(), 0))
      << "data and padding of " << expected.key;
}

INSTANTIATE_TEST_SUITE_P(AllNine, PiplProperty, testing::Range<size_t>(0, 9),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(ExpectedProperties()[info.param].key);
                         });

struct StringEntry {
  UINT id;
  const char* text;
};

void PrintTo(const StringEntry& entry, std::ostream* out) { *out << entry.id; }

const StringEntry kStrings[] = {
    {1011,
     "This plug-in is incompatible with Windows NT and Windows 2000. \rIt will only run with "
     "Windows 98 or higher."},
    {2010, "This plug-in encountered unknown parameters."},
    {2011,
     "This plug-in encountered incompatible parameters. \rThese parameters were created by a "
     "different plug-in."},
    {2012,
     "This plug-in encountered incompatible parameters. \rThe filetype of these parameters is "
     "unknown."},
    {2013,
     "This plug-in encountered incompatible parameters. \rThis version of parameters can not be "
     "read."},
    {2200, "This application is incompatible with this plugin."},
    {2201,
     "This application is incompatible with this plugin. \rThe host application does not support "
     "color services."},
    {16000, "Hushgrain"},
    {16996, "This plug-in requires a host that supplies image data on request (advanceState)"},
    {16997, "This plug-in requires Adobe Photoshop 2.5 or later functionality"},
    {16998, "This plug-in is incompatible with this version of the host program"},
    {16999, "This plug-in requires Adobe Photoshop 2.5.2 or later functionality"},
};

struct StringTable : PluginResources, testing::WithParamInterface<StringEntry> {};

TEST_P(StringTable, TextIsExactInUsEnglish) {
  const StringEntry entry = GetParam();
  // Strings are kept in blocks of 16; the block must exist in US English.
  EXPECT_NE(
      FindResourceExA(module, MAKEINTRESOURCEA(6), MAKEINTRESOURCEA(entry.id / 16 + 1), kUsEnglish),
      nullptr);
  // A zero-length buffer yields the stored text itself and its exact length.
  const wchar_t* stored = nullptr;
  const int length = LoadStringW(module, entry.id, reinterpret_cast<LPWSTR>(&stored), 0);
  ASSERT_NE(stored, nullptr) << "string " << entry.id << " is missing";
  const std::string expected = entry.text;
  ASSERT_EQ(size_t(length), expected.size());
  EXPECT_EQ(std::wstring(stored, size_t(length)), std::wstring(expected.begin(), expected.end()));
}

INSTANTIATE_TEST_SUITE_P(AllTexts, StringTable, testing::ValuesIn(kStrings),
                         [](const testing::TestParamInfo<StringEntry>& info) {
                           return "Id" + std::to_string(info.param.id);
                         });

}  // namespace
