// The IEEE registry CSV as Debian's ieee-data ships it, and its lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/IeeeRegistry.h"

namespace tw {
namespace {

// Gives a missing prefix a text of its own, so found and absent names go through the same
// comparison.
std::string nameOf(const IeeeRegistry& t, std::string_view prefix) {
  auto n = t.find(prefix);
  return n ? std::string(*n) : "(none)";
}

TEST(IeeeRegistryTest, ReadsAssignmentsAndSkipsTheRest) {
  // The added field counts accepted rows, not distinct prefixes: two rows for 000AFF count 2
  // although the later replaces the earlier, even when written in lower case. Prefixes of 5 or 8
  // digits are refused. The damage row gives its length, 11, because its text holds NUL bytes and
  // would otherwise end at the first one.
  struct Case {
    const char* what;
    std::string text;
    size_t added;
    const char* prefix;
    const char* name;
  } cases[] = {
      {"plain", "MA-L,000AFF,Acme,1 Road\n", 1, "000AFF", "Acme"},
      {"header skipped", "Registry,Assignment,Organization Name,Organization Address\nMA-L,000AFF,Acme,x\n", 1,
       "000AFF", "Acme"},
      {"quoted, comma and doubled quotes", "MA-M,741AE09,\"Small \"\"Quoted\"\", Ltd\",\r\n", 1, "741AE09",
       "Small \"Quoted\", Ltd"},
      {"CRLF and spaces", "MA-S, 741ae09ab ,  Tiny  \r\nMA-L,000001,Next\r\n", 2, "741AE09AB", "Tiny"},
      {"line break in a quoted address", "MA-L,000AFF,Acme,\"1 Road\nTown, Land\"\nMA-L,000B00,Beta,y\n", 2,
       "000B00", "Beta"},
      {"no newline at the end", "MA-L,000AFF,Acme", 1, "000AFF", "Acme"},
      {"later replaces earlier", "MA-L,000AFF,Old,\nMA-L,000aff,New,\n", 2, "000AFF", "New"},
      {"wrong length", "MA-L,000AF,Short,\nMA-L,000AFF00,Eight,\n", 0, "000AF", "(none)"},
      {"not hex", "MA-L,00GAFF,Bad,\n", 0, "00GAFF", "(none)"},
      {"no name", "MA-L,000AFF,  ,x\nMA-L,000AFF\n", 0, "000AFF", "(none)"},
      {"damage", std::string("\"\"\"\n,,,\n\0\0\n", 11), 0, "000AFF", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IeeeRegistry t;
    EXPECT_EQ(readIeeeCsv(c.text, t), c.added);
    EXPECT_EQ(nameOf(t, c.prefix), c.name);
  }
}

// A MAC looks up its first 6, 7 or 9 hex digits; prefixes of another length
// than the one asked for never match.
TEST(IeeeRegistryTest, FindsByTheDigitsOfAMac) {
  IeeeRegistry t;
  readIeeeCsv("MA-L,741AE0,Large,\nMA-M,741AE09,Medium,\nMA-S,741AE09AB,Small,\nMA-L,FFFFFF,Last,\n", t);
  EXPECT_EQ(t.size(), 4u);
  // As digits this is 741AE09AB100, so 6, 7 and 9 digits give 741AE0, 741AE09 and 741AE09AB. The
  // last two stop in the middle of a byte: 7 digits use only the 9 of 0x9A.
  const uint8_t mac[6] = {0x74, 0x1A, 0xE0, 0x9A, 0xB1, 0x00};
  const uint8_t top[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(t.find(mac, 6).value_or("-"), "Large");
  EXPECT_EQ(t.find(mac, 7).value_or("-"), "Medium");
  EXPECT_EQ(t.find(mac, 9).value_or("-"), "Small");
  EXPECT_FALSE(t.find(mac, 8));
  EXPECT_EQ(t.find(top, 6).value_or("-"), "Last");
  // The seven digits FFFFFFF have no entry, and the lookup does not fall back to the shorter
  // FFFFFF.
  EXPECT_FALSE(t.find(top, 7));
}

}  // namespace
}  // namespace tw
