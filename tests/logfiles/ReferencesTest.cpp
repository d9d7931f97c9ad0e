// The five predefined entities and character references come back as the
// text they stand for, on every way a property list or a log is read. A
// round trip through our own writer cannot show a wrong decoding: the writer
// never writes most of them, so each reading is checked against the text.
#include <string>
#include <string_view>
#include <vector>

#include "Support.h"
#include "formats/Plist.h"
#include "formats/XmlPull.h"
#include "platform/files/LogFile.h"
#include "support/PullEvents.h"

namespace tw {
namespace {

using namespace tw::test;

const std::string kEncoded =
    "it&apos;s &amp; &lt;b&gt; &quot;q&quot; &#39;&#x27; &#65;&#x42;&#xE9;&#x1F4F6; don't \"raw\"";
const std::string kDecoded = "it's & <b> \"q\" '' AB\xC3\xA9\xF0\x9F\x93\xB6 don't \"raw\"";
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

TEST(XmlReferences, PropertyListTreeHasTheTextTheyStandFor) {
  const std::string doc = std::string(kHead) + "<dict><key>k&apos;&quot;&#38;</key><string>" + kEncoded +
                          "</string><key>plain</key><string>it's \"so\"</string></dict></plist>\n";
  std::string why;
  auto v = plist::parse(doc, &why);
  ASSERT_TRUE(v) << why;
  ASSERT_TRUE(v->isDict());
  const Dict& d = v->asDict();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].first, "k'\"&");
  EXPECT_EQ(d[0].second.asString(), kDecoded);
  EXPECT_EQ(d[1].second.asString(), "it's \"so\"");
}

// The general way (nextTag, text) and the quick one (peekLeaf, which leaves
// text with references to the general way), whatever the pieces.
TEST(XmlReferences, PullReaderGivesTheTextTheyStandForInAnyPieces) {
  const std::string doc = std::string(kHead) + "<array><string>" + kEncoded + "</string><key>&apos;</key>" +
                          "<string>it's \"so\"</string></array></plist>\n";
  const std::string want =
      "<plist><array><string>[" + kDecoded + "]<key>[']<string>[it's \"so\"]</array></plist>|done";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{13}, size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    plist::XmlPull general(doc, piece);
    EXPECT_EQ(pullEvents(general), want);
    plist::XmlPull quick(doc, piece);
    EXPECT_EQ(pullEvents(quick, 1 << 30, true), want);
  }
  plist::XmlPull whole(doc);
  EXPECT_EQ(pullEvents(whole, 1 << 30, true), want);
}

// A log read in one pass and in parts side by side; the entries with
// references sit between plain ones, so both the quick and the general way
// of reading an entry's strings are taken.
TEST(XmlReferences, LogEntriesHaveTheTextTheyStandForReadWholeOrInParts) {
  std::string body = std::string(kHead) + "<array>\n";
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    body += "\t<dict><key>mac</key><string>00:11:22:33:44:" + std::to_string(10 + i) + "</string>";
    body += "<key>ssid</key><string>" + (i % 2 ? kEncoded : std::string("it's \"plain\"")) + "</string>";
    body += "<key>comments</key><string>&lt;&#x2F;string&gt;</string></dict>\n";
  }
  body += "</array>\n</plist>\n";
  TempDir dir;
  const std::string path = dir / "refs.plist";
  writeText(path, body);

  auto check = [&](const std::vector<NetworkRecord>& records) {
    ASSERT_EQ(records.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE("entry " + std::to_string(i));
      ASSERT_NE(records[i].get("ssid"), nullptr);
      EXPECT_EQ(records[i].get("ssid")->asString(), i % 2 ? kDecoded : "it's \"plain\"");
      ASSERT_NE(records[i].get("comments"), nullptr);
      EXPECT_EQ(records[i].get("comments")->asString(), "</string>");
    }
  };
  std::string why;
  auto one = readXmlLog(path, &why);
  ASSERT_TRUE(one) << why;
  check(*one);
  bool parted = false;
  auto split = readXmlLogInParts(path, body.size(), 4, &why, &parted);
  ASSERT_TRUE(split) << why;
  EXPECT_TRUE(parted) << "the parts were dropped: the parted read was not checked";
  check(*split);
}

}  // namespace
}  // namespace tw
