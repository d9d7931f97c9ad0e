/*
 * Checks the XML property-list log from both sides: the exact text saveXmlLog writes, and what
 * openXmlLog or readXmlLog makes of a file. Records are saved to a temporary folder, then compared
 * as text, with the output of plist::serialize, or as records after reading back. openXmlLog
 * merges a file into a NetworkLog by mac, and a file it refuses must leave that log as it was. The
 * last group makes saves fail and checks that the earlier file survives unchanged. Log lines are
 * collected by LogCapture, since their wording is part of what is checked.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>

#include "Support.h"
#include "platform/files/LogFile.h"
#include "platform/files/PlistFile.h"

namespace tw {
namespace {

using namespace tw::test;

constexpr double kJune14 = 1055599500;  // 2003-06-14T14:05:00Z

TEST(XmlLogWrite, OneRecordAsPropertyList) {
  TempDir dir;
  // The values need care in XML: the fraction of a second is dropped, & and angle brackets are
  // escaped while quotes are not, and \x01, which XML cannot hold, becomes U+FFFD. The carriage
  // return is written as &#13; because an XML reader turns a raw one into a newline.
  std::vector<NetworkRecord> log{rec({{"signal", I(-3)},
                                      {"mac", S("00:0A:FF:01:B2:3C")},
                                      {"date", D(kJune14 + 0.75)},
                                      {"ssid", S("a&b <c> \"d\"\r\x01")},
                                      {"comments", S("")}})};
  ASSERT_TRUE(saveXmlLog(log, dir / "one.plist"));
  EXPECT_EQ(readText(dir / "one.plist"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<array>\n"
            "\t<dict>\n"
            "\t\t<key>signal</key>\n\t\t<integer>-3</integer>\n"
            "\t\t<key>mac</key>\n\t\t<string>00:0A:FF:01:B2:3C</string>\n"
            "\t\t<key>date</key>\n\t\t<date>2003-06-14T14:05:00Z</date>\n"
            "\t\t<key>ssid</key>\n\t\t<string>a&amp;b &lt;c&gt; \"d\"&#13;\xEF\xBF\xBD</string>\n"
            "\t\t<key>comments</key>\n\t\t<string></string>\n"
            "\t</dict>\n"
            "</array>\n"
            "</plist>\n");
}

TEST(XmlLogWrite, EmptyLogIsEmptyArrayAndOpensToNothing) {
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{}, dir / "empty.plist"));
  auto root = plist::readFile(dir / "empty.plist");
  ASSERT_TRUE(root && root->isArray());
  EXPECT_TRUE(root->asArray().empty());
  NetworkLog log;
  // Opening merges into the log, it does not replace it: an empty file is a success and the entry
  // already there stays.
  log.append(makeShared(scanned("AA", "x", 1, 2, kJune14)));
  EXPECT_TRUE(openXmlLog(log, dir / "empty.plist"));
  EXPECT_EQ(macs(log), std::vector<std::string>{"AA"});
}

// Everything a log can hold, including what edits and foreign files bring.
std::vector<NetworkRecord> varied() {
  // The macs are distinct and the entries without one match nothing, so opening these into an
  // empty log merges none of them and keeps their order. The entry with the edited level must stay
  // last, as the round trip looks for it there.
  std::vector<NetworkRecord> v;
  for (int i = 0; i < 40; ++i)
    v.push_back(scanned("00:11:22:33:44:" + std::to_string(10 + i), "net" + std::to_string(i), -40 - i, -90,
                        kJune14 + i * 61, i % 3 ? "" : "seen by the door"));
  v.push_back(rec({{"ssid", S("no mac here")}, {"date", D(0)}}));
  v.push_back(rec({}));
  v.push_back(rec({{"mac", S("AA:BB:CC:DD:EE:FF")},
                   {"maxsig", S(" 46 edited")},
                   {"ssid", S("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC & <tags> ]]> line\nbreak\r\ttab")},
                   {"extra key", Value::real(2.5)},
                   {"flag", Value::boolean(true)},
                   {"blob", Value::data(std::string("\0\x01\xFF", 3))},
                   {"nested", Value::array({I(1), Value::dict({{"k", S("v")}})})},
                   {"huge", I(INT64_MIN)},
                   {"signal", I(INT64_MAX)}}));
  return v;
}

TEST(XmlLogRoundTrip, SaveOpenSaveIsByteIdentical) {
  TempDir dir;
  auto original = varied();
  ASSERT_TRUE(saveXmlLog(original, dir / "a.plist"));
  NetworkLog log;
  ASSERT_TRUE(openXmlLog(log, dir / "a.plist"));
  // A count that differs would mean entries were merged or dropped, and the loop below would
  // compare the wrong pairs.
  ASSERT_EQ(log.size(), original.size());
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_EQ(*log.at(i), original[i]) << "entry " << i;
    ASSERT_EQ(log.at(i)->size(), original[i].size());
    // Key order is compared as well, because the writer puts keys out in the record's order and
    // the second save could not be identical without it.
    for (size_t k = 0; k < original[i].size(); ++k) EXPECT_EQ(log.at(i)->keyAt(k), original[i].keyAt(k));
  }
  ASSERT_TRUE(saveXmlLog(log, dir / "b.plist"));
  EXPECT_EQ(readText(dir / "a.plist"), readText(dir / "b.plist"));
  // Types stay: numbers as integers, dates as dates, an edited level as text.
  EXPECT_TRUE(log.at(0)->get(key::signal)->isInteger());
  EXPECT_TRUE(log.at(0)->get(key::date)->isDate());
  EXPECT_TRUE(log.at(log.size() - 1)->get(key::maxsig)->isString());
}

// saveXmlLog has its own formatting, and plist::serialize serves as the reference for it. The same
// records are rebuilt as a tree of dictionaries, and the two texts must agree to the byte,
// including dates outside the four-digit years.
TEST(XmlLogWrite, SameTextAsTheGeneralWriter) {
  auto log = varied();
  // Dates across the calendar: leap days, centuries, the ends of the range, before 1970.
  for (double t : {0.0, -1.0, 59.999, 951782400.0, 951868799.0, 4107542400.0, 253402300799.0, 253402300800.0,
                   -62135596800.0, 1e300, -86400.5})
    log.push_back(rec({{"date", D(t)}}));
  // Steps of about 977 days. The last, 2999 * 84412345.678, is about 253.15 billion seconds, just
  // short of the end of year 9999 at 253402300799.
  for (int i = 0; i < 3000; ++i) log.push_back(rec({{"date", D(i * 84412345.678)}}));
  // Data values large enough that their base64 goes straight to the file, at
  // the end of a record and before other keys, of every length modulo 3;
  // one inside an array, which the general writer makes.
  for (size_t extra : {0, 1, 2}) {
    // 65536 leaves 1 when divided by 3, so the extra 0, 1 and 2 bytes give remainders 1, 2 and 0:
    // base64 ending in two padding signs, in one and in none.
    std::string bytes(64 * 1024 + extra, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + extra);
    log.push_back(rec({{"mac", S("big")}, {"blob", Value::data(bytes)}}));
    // Two large values in a row with a short key after them: text still waiting to be written must
    // reach the file before the large data does, or the order would change.
    log.push_back(rec({{"blob", Value::data(bytes)}, {"more", Value::data(bytes)}, {"mac", S("after")}}));
    log.push_back(rec({{"nested", Value::array({Value::data(bytes)})}}));
  }
  Array items;
  for (const auto& r : log) {
    Dict d;
    // Copied in the record's own key order, which the expected text must follow.
    for (size_t k = 0; k < r.size(); ++k) d.emplace_back(keyName(r.keyAt(k)), r.valueAt(k));
    items.push_back(Value::dict(std::move(d)));
  }
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(log, dir / "v.plist"));
  EXPECT_EQ(readText(dir / "v.plist"), plist::serialize(Value::array(std::move(items))));
}

TEST(XmlLogRoundTrip, DatesKeepWholeSeconds) {
  TempDir dir;
  // The fraction is cut towards the past, not towards zero: -0.5 comes back as -1, not 0.
  ASSERT_TRUE(saveXmlLog({rec({{"date", D(kJune14 + 0.999)}}), rec({{"date", D(-0.5)}})}, dir / "d.plist"));
  NetworkLog log;
  ASSERT_TRUE(openXmlLog(log, dir / "d.plist"));
  EXPECT_EQ(log.at(0)->get(key::date)->asDate(), kJune14);
  EXPECT_EQ(log.at(1)->get(key::date)->asDate(), -1);
}

// One merge: the log before, the file opened into it, and the rows expected afterwards. `before`
// is appended as it stands and may hold the same mac twice.
struct MergeCase {
  const char* name;
  std::vector<NetworkRecord> before;
  std::vector<NetworkRecord> file;
  std::vector<std::pair<std::string, std::string>> after;  // mac, comments
};

class XmlLogMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(XmlLogMerge, Merges) {
  const MergeCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(c.file, dir / "f.plist"));
  NetworkLog log;
  // append does not look for an equal mac, which lets a case start with two entries of the same
  // network.
  for (const auto& r : c.before) log.append(makeShared(r));
  ASSERT_TRUE(openXmlLog(log, dir / "f.plist"));
  std::vector<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < log.size(); ++i)
    got.emplace_back(log.at(i)->text(key::mac), log.at(i)->text(key::comments));
  // Macs and comments are compared in row order. The comment tells which version of an entry
  // survived, the mac and its place show whether it was replaced or added.
  EXPECT_EQ(got, c.after);
  // The index agrees with the entries after the merge.
  for (size_t i = 0; i < log.size(); ++i) {
    auto m = log.at(i)->text(key::mac);
    if (!m.empty()) {
      // The first row with a mac cannot lie below a row that has it. With A in rows 0 and 1, both
      // lookups must give 0, so the test is "at most i" and not equality.
      EXPECT_LE(log.findFirst(m), i);
    }
  }
}

// Two records made here with the same mac differ only in their comment, so the comment is what
// marks the winner of a merge.
NetworkRecord R(const char* mac, const char* comment) { return scanned(mac, "n", -50, -90, kJune14, comment); }
NetworkRecord NoMac(const char* comment) { return rec({{"comments", S(comment)}}); }

// Together these fix the merge rule: an entry of the file replaces the first row with exactly its
// mac, or goes to the end if there is none. With A, B, A in the file, the second A therefore lands
// on row 0 and gives A "second", B. Entries without a mac are always added.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlLogMerge,
    ::testing::Values(
        MergeCase{"IntoEmptyKeepsFileOrder", {}, {R("C", "1"), R("A", "2"), R("B", "3")},
                  {{"C", "1"}, {"A", "2"}, {"B", "3"}}},
        MergeCase{"RepeatedMacTakesFirstPlaceAndLastValues", {}, {R("A", "first"), R("B", ""), R("A", "second")},
                  {{"A", "second"}, {"B", ""}}},
        MergeCase{"KnownEntryReplacedWhereItStands",
                  {R("X", "x"), R("A", "typed since"), R("Y", "y")},
                  {R("A", "from file"), R("N", "new")},
                  {{"X", "x"}, {"A", "from file"}, {"Y", "y"}, {"N", "new"}}},
        MergeCase{"LetterCaseMakesAnotherNetwork", {R("aa:bb", "lower")}, {R("AA:BB", "upper")},
                  {{"aa:bb", "lower"}, {"AA:BB", "upper"}}},
        MergeCase{"NoMacMatchesNothing", {NoMac("in log")}, {NoMac("one"), NoMac("two")},
                  {{"", "in log"}, {"", "one"}, {"", "two"}}},
        MergeCase{"FirstOfTwoEqualEntriesIsReplaced", {R("A", "top"), R("A", "lower")}, {R("A", "file")},
                  {{"A", "file"}, {"A", "lower"}}},
        MergeCase{"SameFileTwiceChangesNothing", {R("A", "1"), R("B", "2")}, {R("A", "1"), R("B", "2")},
                  {{"A", "1"}, {"B", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that must be refused as a whole. Its text is written as is, without the log writer, which
// could not produce these.
struct BadFile {
  const char* name;
  const char* text;  // nullptr: no file at all
};

class XmlLogUnreadable : public ::testing::TestWithParam<BadFile> {};

TEST_P(XmlLogUnreadable, LogsAndLeavesLogAlone) {
  TempDir dir;
  // The name has a space and a %s in it: the path must appear in the message literally and not be
  // taken for a format.
  std::string path = dir / "bad 100%s.plist";
  if (GetParam().text) writeText(path, GetParam().text);
  NetworkLog log;
  log.append(makeShared(R("A", "kept")));
  LogCapture cap;
  // Refusal is all or nothing. In BadIntegerLate the first entry, B, is well formed, yet it must
  // not reach the log, so nothing may be merged before the whole file has been read.
  EXPECT_FALSE(openXmlLog(log, path));
  EXPECT_TRUE(cap.has("File read " + path + " failed\n")) << cap.all();
  EXPECT_EQ(macs(log), std::vector<std::string>{"A"});
  EXPECT_EQ(log.at(0)->text(key::comments), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlLogUnreadable,
    ::testing::Values(
        BadFile{"Missing", nullptr}, BadFile{"Empty", ""}, BadFile{"NotXml", "mac,ssid\nAA,home\n"},
        BadFile{"Truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>mac</key>"},
        BadFile{"RootDict", "<plist version=\"1.0\"><dict><key>mac</key><string>A</string></dict></plist>"},
        BadFile{"RootString", "<plist version=\"1.0\"><string>A</string></plist>"},
        BadFile{"NoPlistElement", "<array><dict/></array>"},
        BadFile{"BadIntegerLate",
                "<plist version=\"1.0\"><array><dict><key>mac</key><string>B</string></dict>"
                "<dict><key>signal</key><integer>12x</integer></dict></array></plist>"},
        BadFile{"KeyWithoutValue", "<plist version=\"1.0\"><array><dict><key>mac</key></dict></array></plist>"}),
    [](const auto& info) { return std::string(info.param.name); });

// An array element that is no dictionary costs only itself, unlike malformed XML, which refuses
// the file.
TEST(XmlLogRead, SkipsElementsThatAreNotDictionaries) {
  TempDir dir;
  writeText(dir / "mixed.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
            "<string>stray</string><dict><key>mac</key><string>A</string><key>signal</key><real>-41.5</real>"
            "<key>date</key><string>yesterday</string></dict><integer>4</integer><array/>"
            "<dict><key>mac</key><integer>7</integer></dict></array></plist>");
  NetworkLog log;
  LogCapture cap;
  ASSERT_TRUE(openXmlLog(log, dir / "mixed.plist"));
  ASSERT_EQ(log.size(), 2u);
  ASSERT_EQ(cap.lines.size(), 1u) << cap.all();
  // The string, the integer and the empty array are the three, reported together in one line.
  EXPECT_NE(cap.lines[0].find("skipped 3"), std::string::npos) << cap.all();
  // Values of unexpected types are kept as they are.
  EXPECT_TRUE(log.at(0)->get(key::signal)->isReal());
  EXPECT_EQ(log.at(0)->text(key::date), "yesterday");
  // A mac that is an integer does not make the entry invalid; the value keeps its type.
  EXPECT_EQ(log.at(1)->get(key::mac)->asInteger(), 7);
}

// The entries go in as raw XML, so callers must pass well-formed text.
std::string plistOf(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + entries + "</array></plist>";
}

// An entry of a mac and keys - 1 more, named prefix1, prefix2...
std::string wideEntry(const std::string& mac, size_t keys, const std::string& prefix) {
  std::string d = "<dict>\n<key>mac</key><string>" + mac + "</string>";
  // Counting from 1 leaves room for the mac: keys = 1 gives the mac alone, and keys = 1024 gives
  // it and w1 to w1023. Each value equals the number in its name, so a mixed-up pair would show.
  for (size_t i = 1; i < keys; ++i)
    d += "<key>" + prefix + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
  return d + "</dict>\n";
}

// An entry with more keys than a record holds is refused, saying so, and
// the rest of the file is kept; one with just that many is kept whole. One
// with hundreds of thousands costs its reading, not a record of them all.
TEST(XmlLogRead, AnEntryWithMoreKeysThanARecordHoldsIsLeftOutSayingSo) {
  TempDir dir;
  // B is one key over the limit and C exactly at it; D is far over. A and E stand at the ends to
  // show that reading carries on around the refused ones.
  writeText(dir / "wide.plist", plistOf(wideEntry("A", 1, "w") + wideEntry("B", kMaxRecordKeys + 1, "w") +
                                        wideEntry("C", kMaxRecordKeys, "w") + wideEntry("D", 300000, "w") +
                                        wideEntry("E", 2, "w")));
  NetworkLog log;
  LogCapture cap;
  std::string why;
  ASSERT_TRUE(openXmlLog(log, dir / "wide.plist", &why)) << why;
  EXPECT_EQ(macs(log), (std::vector<std::string>{"A", "C", "E"}));
  EXPECT_EQ(log.at(1)->size(), kMaxRecordKeys);
  // The last key of C, which would be the one missing if the limit counted the mac twice or
  // stopped one early.
  EXPECT_EQ(log.at(1)->get("w1023")->asInteger(), 1023);
  EXPECT_TRUE(cap.has((dir / "wide.plist") + ": left out 2 entries with more than 1024 keys")) << cap.all();
}

// Key ids once ran out at 65,535 names and every later one was saved as
// <key>?</key>: names past that keep their own, through a save and a read.
TEST(XmlLogRoundTrip, KeyNamesPastSixteenBitIdsKeepTheirNames) {
  std::string entries;
  // Names are spread over 70 entries of 1000 keys because a record holds no more than 1024. The
  // entry number in the prefix keeps them from repeating: 70 * 999 new names besides the mac.
  for (int e = 0; e < 70; ++e) entries += wideEntry(std::to_string(e), 1000, "n" + std::to_string(e) + "_");
  TempDir dir;
  writeText(dir / "names.plist", plistOf(entries));
  auto read = readXmlLog(dir / "names.plist");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 70u);
  KeyId highest = 0;
  for (int e = 0; e < 70; ++e) {
    const NetworkRecord& r = (*read)[static_cast<size_t>(e)];
    ASSERT_EQ(r.size(), 1000u);
    // Starts at 1 because key 0 is the mac. ASSERT is used so that a fault stops at the first
    // wrong name and does not print tens of thousands.
    for (size_t i = 1; i < 1000; ++i) {
      highest = std::max(highest, r.keyAt(i));
      ASSERT_EQ(keyName(r.keyAt(i)), "n" + std::to_string(e) + "_" + std::to_string(i));
      ASSERT_EQ(r.valueAt(i).asInteger(), static_cast<int64_t>(i));
    }
  }
  // Proves that the test reached the range it is about; with fewer names the comparisons above
  // would pass without showing anything.
  EXPECT_GT(highest, KeyId{0xFFFF});  // the 69,930 names this file brought went past sixteen bits
  ASSERT_TRUE(saveXmlLog(*read, dir / "again.plist"));
  const std::string text = readText(dir / "again.plist");
  EXPECT_EQ(text.find("<key>?</key>"), std::string::npos);
  // The last name of the last entry, whose id was given out after sixteen bits were used up.
  EXPECT_NE(text.find("<key>n69_999</key>"), std::string::npos);
  auto again = readXmlLog(dir / "again.plist");
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *read);
}

TEST(XmlLogRead, SizeIsRefusedOnlyAgainstTheMemoryAvailable) {
  TempDir dir;
  std::string path = dir / "huge.plist";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{600} << 20), 0);  // sparse: costs no disk
  const char head[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
  // One less than sizeof leaves out the string's terminator. What follows in the sparse file is
  // zero bytes, which XML does not allow.
  ASSERT_EQ(::pwrite(fd, head, sizeof head - 1, 0), static_cast<ssize_t>(sizeof head - 1));
  ::close(fd);
  NetworkLog log;
  {
    // The environment variable stands in for the memory available. One byte less than
    // memoryNeededFor asks must refuse the file, and exactly that amount, further down, must let
    // it through to the parser. It is unset right after each open so that later tests see the real
    // figure.
    LogCapture cap;
    ::setenv("TARNWICK_MEMAVAILABLE_BYTES", std::to_string(memoryNeededFor(off_t{600} << 20) - 1).c_str(), 1);
    std::string why;
    EXPECT_FALSE(openXmlLog(log, path, &why));
    ::unsetenv("TARNWICK_MEMAVAILABLE_BYTES");
    EXPECT_TRUE(cap.has("File read " + path + " failed\n"));
    EXPECT_NE(why.find("too large for the memory available"), std::string::npos) << why;
    // The reason handed to the caller must also be in the log.
    EXPECT_NE(cap.all().find(why), std::string::npos) << cap.all();
  }
  // With the memory there, the size alone refuses nothing: this one fails as
  // the bytes it holds, at the first one past the head.
  LogCapture cap;
  ::setenv("TARNWICK_MEMAVAILABLE_BYTES", std::to_string(memoryNeededFor(off_t{600} << 20)).c_str(), 1);
  std::string why;
  EXPECT_FALSE(openXmlLog(log, path, &why));
  ::unsetenv("TARNWICK_MEMAVAILABLE_BYTES");
  EXPECT_EQ(why.find("too large"), std::string::npos) << why;
  // The head's length is the offset of the first zero byte. An error at that place shows that
  // parsing began and stopped there, so it was not the size that refused the file.
  EXPECT_NE(why.find("at byte " + std::to_string(sizeof head - 1)), std::string::npos) << why;
  EXPECT_TRUE(log.empty());
}

TEST(XmlLogRead, RealPropertyListsFromOtherWriters) {
  std::string fixtures = TARNWICK_FIXTURES;
  ASSERT_TRUE(exists(fixtures + "/plist")) << "fixtures missing at " << fixtures;
  NetworkLog log;
  // Written by macOS: an array of dicts without any of our keys.
  ASSERT_TRUE(openXmlLog(log, fixtures + "/plist/plaso_InstallHistory.plist"));
  // None of these entries has a mac, so all seven stay apart instead of merging into one.
  ASSERT_EQ(log.size(), 7u);
  for (size_t i = 0; i < log.size(); ++i) EXPECT_GT(log.at(i)->size(), 0u);
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(log, dir / "again.plist"));
  NetworkLog again;
  ASSERT_TRUE(openXmlLog(again, dir / "again.plist"));
  EXPECT_EQ(entries(again), entries(log));
  // Every plist type, but its root is a dict: not a log.
  LogCapture cap;
  EXPECT_FALSE(openXmlLog(log, fixtures + "/plist/libplist_2.plist"));
  EXPECT_TRUE(cap.has("File read " + fixtures + "/plist/libplist_2.plist failed\n"));
  // The refused file leaves the entries of the first one in place.
  EXPECT_EQ(log.size(), 7u);
}

// Gives each test a folder holding one good log and its bytes. A test then makes a save fail its
// own way and calls expectEarlierKept, which relies on that folder holding nothing but log.plist.
class XmlLogSaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    earlier = dir / "log.plist";
    ASSERT_TRUE(saveXmlLog({R("OLD", "earlier")}, earlier));
    before = readText(earlier);
  }
  // Checks the failure was logged, the earlier file is the same to the byte, and nothing else lies
  // in the folder. Call it after the save under test, with permissions and limits put back.
  void expectEarlierKept() {
    EXPECT_TRUE(cap.has("write array failed\n")) << cap.all();
    EXPECT_EQ(readText(earlier), before);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"log.plist"});  // no temporary left behind
  }
  TempDir dir;
  std::string earlier, before;
  LogCapture cap;
};

TEST_F(XmlLogSaveFailure, MissingFolderCreatesNothing) {
  // The target is a folder that does not exist, beside the earlier log, so the listing would also
  // show one created on the way.
  EXPECT_FALSE(saveXmlLog({R("A", "")}, dir / "no such folder/log.plist"));
  EXPECT_FALSE(exists(dir / "no such folder"));
  expectEarlierKept();
}

TEST_F(XmlLogSaveFailure, ReadOnlyFolderKeepsEarlierFile) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  // Permission bits do not bind root, and the save would then succeed. Trying to create a file
  // finds this out directly; if it works, the probe is removed and the folder opened up again
  // before the test is skipped.
  int probe = ::open((dir / "probe").c_str(), O_CREAT | O_WRONLY, 0644);
  if (probe >= 0) {
    ::close(probe);
    ::unlink((dir / "probe").c_str());
    ::chmod(dir.path().c_str(), 0755);
    GTEST_SKIP() << "folder permissions do not apply to this user (root?)";
  }
  // The earlier file itself is still writable. The save has to fail because it needs to create a
  // file in the folder, which is also why the old contents survive.
  EXPECT_FALSE(saveXmlLog({R("NEW", "")}, earlier));
  ::chmod(dir.path().c_str(), 0755);
  expectEarlierKept();
}

TEST_F(XmlLogSaveFailure, WriteFailingHalfwayKeepsEarlierFile) {
  // A file-size limit makes the writes fail past it, whoever we run as: early
  // in a log formatted on this thread, and in one formatted on several while
  // the file is synced as it grows.
  struct Case {
    int records;
    // Given in bytes: 64 KiB for the small log, 5 MiB for the large one. Both must stay below what
    // the log takes as text, or the save would succeed.
    rlim_t limit;
  } cases[] = {{2000, 64 * 1024}, {40000, 5 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::vector<NetworkRecord> big;
    for (int i = 0; i < c.records; ++i) big.push_back(R(("M" + std::to_string(i)).c_str(), "x"));
    // The old limit is kept so that it can be put back. Only the soft limit is lowered, since a
    // process without privileges can raise that again but not the hard one.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write return an error, which is what the save has to handle.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The second case must log its own failure; the line left by the first would otherwise satisfy
    // the check.
    cap.lines.clear();
    // Only kept here and checked once the limit is back, because the limit holds for every file
    // this process writes, including a test report.
    bool ok = saveXmlLog(big, earlier);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    expectEarlierKept();
  }
}

}  // namespace
}  // namespace tw
