#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/AtomicFile.h"
#include "formats/Plist.h"

namespace tw {
namespace {

std::string doc(const std::string& body) { return std::string(plist::kHeader) + body + plist::kFooter; }

TEST(Plist, EveryTypeSurvivesARoundTrip) {
  Value v = Value::array({
      Value::string("text & <markup> \"quoted\""),
      Value::integer(-9223372036854775807LL - 1),
      Value::integer(4294967296LL),
      Value::real(0.1),
      Value::boolean(true),
      Value::boolean(false),
      Value::date(1055599500),  // 2003-06-14T14:05:00Z
      Value::data(std::string("\0\x01\xFF", 3)),
      Value::dict({{"k<&>", Value::string("")}, {"nested", Value::array({})}}),
      Value::dict({}),
  });
  std::string text = plist::serialize(v);
  auto back = plist::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_NE(text.find("<date>2003-06-14T14:05:00Z</date>"), std::string::npos);
  EXPECT_EQ(plist::serialize(*back), text);
}

TEST(Plist, TextsThatXmlCannotCarryStillMakeAReadableFile) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\rb", "a\rb"},                              // survives line-end normalisation
      {"a\r\nb", "a\r\nb"},
      {"tab\tline\nfeed", "tab\tline\nfeed"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"esc\x1b[31m", "esc\xEF\xBF\xBD[31m"},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
      {"  ", "  "},                                   // blanks alone are a value, not layout
      {"&amp;", "&amp;"},
  };
  for (const auto& c : cases) {
    auto back = plist::parse(plist::serialize(Value::string(c.in)));
    ASSERT_TRUE(back) << c.in;
    EXPECT_EQ(back->asString(), c.out);
  }
}

TEST(Plist, MalformedDocumentsAreRefused) {
  const char* bad[] = {
      "",
      "<plist version=\"1.0\"><array><string>x</array></plist>",
      "<notplist/>",
      "<plist version=\"1.0\"><dict><key>a</key></dict></plist>",
      "<plist version=\"1.0\"><dict><string>a</string></dict></plist>",
      "<plist version=\"1.0\"><integer>12x</integer></plist>",
      "<plist version=\"1.0\"><date>yesterday</date></plist>",
      "<plist version=\"1.0\"><frob/></plist>",
      "<plist version=\"1.0\"><array/><array/></plist>",
  };
  for (const char* b : bad) {
    std::string why;
    EXPECT_FALSE(plist::parse(b, &why)) << b;
    EXPECT_FALSE(why.empty());
  }
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "<array>";
  for (int i = 0; i < 1000; ++i) deep += "</array>";
  EXPECT_FALSE(plist::parse(doc(deep)));
}

TEST(Plist, RealFilesFromOtherWritersParse) {
  for (const char* name : {"libplist_2.plist", "plaso_InstallHistory.plist"}) {
    std::string path = std::string(TARNWICK_FIXTURES) + "/plist/" + name;
    ASSERT_TRUE(std::filesystem::exists(path)) << "fixture missing: " << path;
    std::string why;
    auto v = plist::readFile(path, &why);
    ASSERT_TRUE(v) << name << ": " << why;
    auto again = plist::parse(plist::serialize(*v));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
  }
}

TEST(Plist, OversizedFileIsRefusedBeforeReading) {
  auto path = std::filesystem::temp_directory_path() / ("big_" + std::to_string(::getpid()) + ".plist");
  ASSERT_TRUE(writeFileAtomic(path.string(), doc("<array/>")));
  std::string why;
  EXPECT_FALSE(plist::readFile(path.string(), &why, 10));
  EXPECT_NE(why.find("too large"), std::string::npos);
  EXPECT_TRUE(plist::readFile(path.string(), &why));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace tw
