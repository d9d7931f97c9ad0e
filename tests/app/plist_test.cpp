#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "core/AtomicFile.h"
#include "formats/XmlPull.h"
#include "platform/files/PlistFile.h"
#include "support/PullEvents.h"

namespace tw {
namespace {

// Wraps one value element in the writer's own header and footer, so a test spells out only the
// body.
std::string doc(const std::string& body) { return std::string(plist::kHeader) + body + plist::kFooter; }

TEST(Plist, EveryTypeSurvivesARoundTrip) {
  // The smallest 64-bit integer is spelled as a subtraction because its digits alone do not fit a
  // long long literal. 4294967296 is 2^32, which a 32-bit path would lose. The data value has a
  // zero byte, hence its explicit length of 3.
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
  // The round trip alone would also pass if writer and parser shared the same time offset, so the
  // date's text is checked too.
  EXPECT_NE(text.find("<date>2003-06-14T14:05:00Z</date>"), std::string::npos);
  EXPECT_EQ(plist::serialize(*back), text);
}

TEST(Plist, TextsThatXmlCannotCarryStillMakeAReadableFile) {
  // The two strings differ only where XML cannot carry a byte: a zero byte, an escape or invalid
  // UTF-8 becomes U+FFFD, three bytes long. The 5 bytes of the nul case therefore come back as 7.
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
    // Fresh for each document, so a reason left by the one before cannot satisfy the check below.
    std::string why;
    EXPECT_FALSE(plist::parse(b, &why)) << b;
    EXPECT_FALSE(why.empty());
  }
  // The tags balance, so only the nesting depth of 1000 can be the ground for refusal.
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "<array>";
  for (int i = 0; i < 1000; ++i) deep += "</array>";
  EXPECT_FALSE(plist::parse(doc(deep)));
}

TEST(Plist, RealFilesFromOtherWritersParse) {
  for (const char* name : {"libplist_2.plist", "plaso_InstallHistory.plist"}) {
    std::string path = std::string(TARNWICK_FIXTURES) + "/plist/" + name;
    // Checked first so that a missing fixture is not reported as a parse failure.
    ASSERT_TRUE(std::filesystem::exists(path)) << "fixture missing: " << path;
    std::string why;
    auto v = plist::readFile(path, &why);
    ASSERT_TRUE(v) << name << ": " << why;
    auto again = plist::parse(plist::serialize(*v));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v);
  }
}

// A file is read in pieces, and a tag, a text, a comment or a reference may
// be cut anywhere between two: whatever the cut, the reader sees the same.
TEST(Plist, PullReaderSeesTheSameDocumentWhereverThePiecesEnd) {
  // Sound and broken documents are mixed on purpose: an error must also show up the same way
  // whatever the piece size.
  std::vector<std::string> docs = {
      plist::serialize(Value::array({Value::dict({{"mac", Value::string("00:0A:FF:01:B2:3C")},
                                                  {"ssid", Value::string("caf\xC3\xA9 & <x> \r end")},
                                                  {"signal", Value::integer(-42)},
                                                  {"date", Value::date(1055599500)}}),
                                     Value::dict({}), Value::string(""), Value::data("\x01\x02")})),
      "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!-- a > b -- c --><!DOCTYPE plist SYSTEM \"x>y\">"
      "<plist version = '1>0'><array><string>a\r\nb<!-- c -->&#x41;&lt;<![CDATA[<&\r]]>&#10;</string >"
      "<?pi stuff?><true/><string/></array></plist >\n<!-- after -->\n",
      "<plist><array><string>a</strin></array></plist>",
      "<plist><array><string>&bogus;</string></array></plist>",
      "<plist><array><dict><key>k</key><string>v</string></dict>",
      "<plist><array><string>x<b/></string></array></plist>",
      "<!DOCTYPE plist [<!ENTITY a 'b'>]><plist/>",
      // Leaves the quick way cannot take: the general way must still see them.
      "<plist><array><dict><key>k</key ><string a='b'>v</string><key>n</key><integer> 1</integer>"
      "<key >x</key><string>y</stringy></dict></array></plist>",
      "<plist><array><dict><key>k</key><string>v &amp; w</string><key>x</key><string>\r</string><key>y</key>"
      "<string>a</string",
  };
  for (const char* name : {"libplist_2.plist", "plaso_InstallHistory.plist"}) {
    std::ifstream in(std::string(TARNWICK_FIXTURES) + "/plist/" + name, std::ios::binary);
    docs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(docs.back().empty()) << name;
  }
  for (const std::string& doc : docs) {
    plist::XmlPull whole(doc);
    const std::string want = test::pullEvents(whole, 100000);
    // Size 1 puts a boundary between every two bytes; the other small sizes shift the cuts through
    // tags, references and the line-end pair.
    for (size_t piece : {1, 2, 3, 4, 5, 7, 9, 11, 13, 16, 31, 4096}) {
      plist::XmlPull pieces(doc, piece);
      EXPECT_EQ(test::pullEvents(pieces, 100000), want) << "pieces of " << piece << " bytes:\n" << doc.substr(0, 200);
      // The same pieces again with leaves taken whole, which must give the event list of the plain
      // reading.
      plist::XmlPull quick(doc, piece);
      EXPECT_EQ(test::pullEvents(quick, 100000, true), want) << "leaves whole, pieces of " << piece << " bytes:\n"
                                                             << doc.substr(0, 200);
    }
  }
  // And what the second document holds, as XML reads it.
  auto v = plist::parse(docs[1]);
  ASSERT_TRUE(v);
  // The CR LF pair becomes one line feed, the comment vanishes, and the references give A and <.
  // The CDATA keeps <& but its lone CR turns into a line feed, and &#10; adds the last one.
  EXPECT_EQ(v->asArray()[0].asString(), "a\nbA<<&\n\n");
}

// Every leaf text of a document, as text() gives it or as textPieces hands
// it over; "|error" where the reading fails (the failed text left out).
std::string leafTexts(plist::XmlPull& x, bool inPieces) {
  std::string out;
  for (int n = 0; n < 10000; ++n) {
    auto t = x.nextTag();
    if (t == plist::XmlPull::Tag::Done) return out + "|done";
    if (t == plist::XmlPull::Tag::Error) return out + "|error";
    if (t != plist::XmlPull::Tag::Start || !plist::isScalar(x.name())) continue;
    const size_t mark = out.size();  // what a failed text handed over is not compared
    out += "[";
    if (inPieces) {
      auto piece = [&](std::string_view text) {
        out += text;
        return true;
      };
      if (!x.textPieces(piece)) return out.substr(0, mark) + "|error";
    } else {
      std::string_view text;
      if (!x.text(&text)) return out.substr(0, mark) + "|error";
      out += text;
    }
    out += "]";
  }
  return out + "|runaway";
}

// A <data> text is decoded as it is read, never held whole: in pieces cut
// anywhere, with line ends, references, comments and character data among
// them, it reads as the whole text does, and a bad one fails as it does.
TEST(Plist, DataTextReadInPiecesIsTheWholeText) {
  const std::string docs[] = {
      "<plist><array><data>AAEC\n\tAwQF\r\nBgc=</data><data></data><data/></array></plist>",
      "<plist><array><data>AA&#69;C<!-- x -->Aw<![CDATA[QF\r\n]]>&#x42;gc=\r</data ></array></plist>",
      "<plist><array><data>AA<?pi x?>EC&amp;&lt;</data></array></plist>",
      "<plist><array><data>AAEC<b/></data></array></plist>",
      "<plist><array><data>AAEC&bogus;</data></array></plist>",
      "<plist><array><data>AAEC&#x41</data></array></plist>",
      std::string("<plist><array><data>AA") + '\0' + "EC</data></array></plist>",
      "<plist><array><data>AAEC</date></array></plist>",
      "<plist><array><data>AAEC",
  };
  for (const std::string& doc : docs) {
    plist::XmlPull whole(doc);
    const std::string want = leafTexts(whole, false);
    for (size_t piece : {1, 2, 3, 5, 8, 13, 4096}) {
      plist::XmlPull pieces(doc, piece);
      EXPECT_EQ(leafTexts(pieces, true), want) << "pieces of " << piece << " bytes: " << doc;
    }
  }
  // And as values: the bytes, whatever lies between the digits.
  auto v = plist::parse(docs[1].substr(0, docs[1].find("<array>")) +
                        "<data>AAEC\n\tAwQF\r\nBgc=</data></plist>");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->asData(), std::string("\0\1\2\3\4\5\6\7", 8));
  std::string why;
  EXPECT_FALSE(plist::parse("<plist><data>AA*C</data></plist>", &why));
  EXPECT_EQ(why, "bad data");
}

TEST(Plist, OversizedFileIsRefusedBeforeReading) {
  auto path = std::filesystem::temp_directory_path() / ("big_" + std::to_string(::getpid()) + ".plist");
  ASSERT_TRUE(writeFileAtomic(path.string(), doc("<array/>")));
  std::string why;
  // The limit of 10 bytes is below the length of the document just written; the later call without
  // a limit of its own accepts the same file.
  EXPECT_FALSE(plist::readFile(path.string(), &why, 10));
  EXPECT_NE(why.find("too large"), std::string::npos);
  EXPECT_TRUE(plist::readFile(path.string(), &why));
  std::filesystem::remove(path);
}


// Bytes handed over as a pipe or a failing disk would: fewer than asked
// for, or an error after some of them.
struct ShortTakes : ByteSource {
  std::string_view rest;
  size_t most = 1;         // bytes a take gives at most, cycling 1..most
  size_t failAfter = SIZE_MAX;  // then EIO
  size_t given = 0, turn = 0;
  Taken take(char* into, size_t room) override {
    if (given >= failAfter) return {0, EIO};
    size_t n = std::min({room, rest.size(), 1 + turn++ % most, failAfter - given});
    std::memcpy(into, rest.data(), n);
    rest.remove_prefix(n);
    given += n;
    return {n, 0};
  }
};

struct Keys : plist::ArrayOfDictsReader {
  std::vector<std::string> seen;
  void beginDict() override { seen.push_back("{"); }
  void entry(std::string_view k, Value&&) override { seen.emplace_back(k); }
  void endDict() override { seen.push_back("}"); }
  void other(Value&&) override { seen.push_back("other"); }
};

TEST(Plist, ReadersTakeTheirBytesFromASourceAsAFileGivesThem) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<array>\n"
      "\t<dict>\n\t\t<key>mac</key>\n\t\t<string>00:11:22:33:44:55</string>\n\t</dict>\n"
      "\t<dict>\n\t\t<key>ssid</key>\n\t\t<string>two</string>\n\t\t<key>n</key><integer>2</integer>\n\t</dict>\n"
      "\t<string>not a dict</string>\n</array>\n</plist>\n";
  Keys whole;
  {
    ShortTakes all;
    all.rest = doc;
    all.most = doc.size();
    ASSERT_TRUE(plist::readArray(all, doc.size(), whole));
  }
  const std::vector<std::string> want = {"{", "mac", "}", "{", "ssid", "n", "}", "other"};
  EXPECT_EQ(whole.seen, want);
  for (size_t most : {1, 2, 3, 7, 64}) {
    ShortTakes src;
    src.rest = doc;
    src.most = most;
    Keys got;
    std::string why;
    EXPECT_TRUE(plist::readArray(src, plist::XmlPull::kUnknownSize, got, &why)) << most << ": " << why;
    EXPECT_EQ(got.seen, want) << "takes of at most " << most << " bytes";
  }

  // A failure of the source is the reader's, with the system's reason; what
  // came before it was delivered.
  const size_t second = doc.find("\t<dict>", doc.find("</dict>"));
  ShortTakes failing;
  failing.rest = doc;
  failing.most = 5;
  failing.failAfter = second + 3;
  Keys before;
  std::string why;
  EXPECT_FALSE(plist::readArray(failing, doc.size(), before, &why));
  EXPECT_EQ(why, std::string("read error: ") + std::strerror(EIO));
  EXPECT_EQ(before.seen, (std::vector<std::string>{"{", "mac", "}"}));

  // A part read on its own tells a fault at its offset in the whole document.
  std::string broken = doc;
  const size_t bad = broken.find("<integer>");
  broken.replace(bad, 9, "<integer ");
  ShortTakes part;
  part.rest = std::string_view(broken).substr(second);
  part.most = 4;
  Keys inPart;
  EXPECT_FALSE(plist::readArrayPart(part, second, broken.size(), true, inPart));
  ShortTakes tail;
  tail.rest = std::string_view(broken).substr(second);
  tail.most = 4;
  plist::XmlPull ranged(tail, 16, broken.size() - second, second);
  ranged.resumeInside({"plist", "array"});
  const std::string events = test::pullEvents(ranged);
  const std::string where = "bad attribute at byte " + std::to_string(bad);
  EXPECT_NE(events.find(where), std::string::npos) << events << " (want " << where << ")";
}

}  // namespace
}  // namespace tw
