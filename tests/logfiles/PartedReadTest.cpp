// A large log is read in parts side by side; whatever the file holds at the
// places it is split, the result must be the one pass's: the same records in
// the same order, or the same error and log lines.
#include <string>
#include <vector>

#include "Support.h"
#include "formats/Plist.h"
#include "platform/files/LogFile.h"

namespace tw {
namespace {

using namespace tw::test;

// All that a caller can observe of one read, kept together so that two reads can be compared field
// by field.
struct Outcome {
  std::optional<std::vector<NetworkRecord>> records;
  std::string error;
  std::vector<std::string> lines;
  // Tells whether the result came from the parts; it may differ between two reads that otherwise
  // agree.
  bool parted = false;
};

// One part means the plain single pass. The capture is in place before the read, so the lines
// logged by that read are the ones kept.
Outcome read(const std::string& path, size_t parts) {
  Outcome o;
  LogCapture log;
  o.records = readXmlLogInParts(path, parts, 4, &o.error, &o.parted);
  o.lines = log.lines;
  return o;
}

// Records equal key by key in file order (NetworkRecord's == ignores the order).
::testing::AssertionResult sameInOrder(const std::vector<NetworkRecord>& a, const std::vector<NetworkRecord>& b) {
  if (a.size() != b.size())
    return ::testing::AssertionFailure() << a.size() << " records against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    // The sizes are compared first, so the loop below never asks the shorter record for a key it
    // does not have.
    bool same = a[i].size() == b[i].size();
    for (size_t k = 0; same && k < a[i].size(); ++k)
      same = a[i].keyAt(k) == b[i].keyAt(k) && a[i].valueAt(k) == b[i].valueAt(k);
    if (!same)
      return ::testing::AssertionFailure() << "record " << i << ": " << ::testing::PrintToString(a[i]) << " against "
                                           << ::testing::PrintToString(b[i]);
  }
  return ::testing::AssertionSuccess();
}

// Parts split at every "<dict" (as many parts as bytes) and at a few.
void expectAsOnePass(const std::string& path, std::optional<bool> partedAtEveryDict) {
  // The single pass is the reference: nothing here says what the right records are, only that
  // splitting must not change them.
  const Outcome one = read(path, 1);
  ASSERT_FALSE(one.parted);
  const size_t bytes = readText(path).size();
  for (size_t parts : {size_t{2}, size_t{3}, size_t{7}, bytes}) {
    SCOPED_TRACE("parts " + std::to_string(parts));
    const Outcome split = read(path, parts);
    // Stops here when only one of the two reads succeeded, because the records are dereferenced
    // next.
    ASSERT_EQ(split.records.has_value(), one.records.has_value()) << split.error << " / " << one.error;
    if (one.records) {
      EXPECT_TRUE(sameInOrder(*split.records, *one.records));
    }
    EXPECT_EQ(split.error, one.error);
    EXPECT_EQ(split.lines, one.lines);
    // Only this run is sure to split at each "<dict". With 2, 3 or 7 parts the splits may miss the
    // awkward place, so the flag is not checked there.
    if (parts == bytes && partedAtEveryDict) {
      EXPECT_EQ(split.parted, *partedAtEveryDict);
    }
  }
}

// Leaves the plist element open; each body brings its own array and closing tags, or leaves them
// out on purpose.
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
const std::string kA = "<dict><key>mac</key><string>00:11:22:33:44:55</string><key>signal</key><integer>-40</integer></dict>";
const std::string kB = "<dict><key>mac</key><string>66:77:88:99:AA:BB</string><key>ssid</key><string>a&amp;b</string></dict>";

// Each body puts something different where a split can fall. The result must equal the single pass
// in all of them, and the flag shows whether the parts could be kept or the split had to be given
// up.
TEST(PartedRead, GivesTheOnePassResultWhateverIsAtTheSplits) {
  struct Case {
    const char* name;
    std::string body;             // after the head
    std::optional<bool> parted;  // parts kept when split at every dict (nullopt: either)
  };
  const std::string tail = "</array></plist>\n";
  // Parts are kept when the dicts are direct entries of one well-formed array, even with other
  // elements or comments between them. They are given up when a "<dict" is not the start of an
  // entry, as inside a comment, CDATA or another dict, and when the document is broken or its root
  // is no array. For "a comment holding a dict", a part starting at the commented "<dict>" would
  // begin in the middle of the comment.
  const std::vector<Case> cases = {
      {"plain entries", "<array>" + kA + kB + "<dict/>" + kA + "\n\t" + kB + tail, true},
      {"elements that are not dicts between them", "<array>" + kA + "<string>x</string>" + kB + "<integer>3</integer>" + kA + tail, true},
      {"comments and instructions between them", "<array>" + kA + "<!-- note --><?pi x?>\n" + kB + kA + tail, true},
      {"a comment holding a dict", "<array>" + kA + "<!-- <dict> -->" + kB + "<!--\n\t<dict/>-->" + kA + tail, false},
      {"an instruction holding a dict", "<array>" + kA + "<?pi <dict> ?>" + kB + tail, false},
      {"character data holding a dict",
       "<array>" + kA + "<dict><key>ssid</key><string><![CDATA[<dict>\n\t<dict/>]]></string></dict>" + kB + tail, false},
      {"nested dicts", "<array>" + kA + "<dict><key>k</key><dict><key>a</key><dict/></dict></dict>" + kB + "<array>" + kA + "</array>" + tail, false},
      {"a document type holding a dict", "<!DOCTYPE plist \"<dict>\">" + std::string("<array>") + kA + kB + tail, std::nullopt},
      {"no end", "<array>" + kA + kB + kA, false},
      {"cut inside an entry", "<array>" + kA + kB + "<dict><key>mac</key><str", false},
      {"an entry after the array", "<array>" + kA + "</array>" + kB + "</plist>", false},
      {"a second root after the document", "<array>" + kA + kB + tail + "<dict/>", false},
      {"entries and an array's end after the document", "<array>" + kA + tail + kB + tail, false},
      {"a key without a value in the last entry", "<array>" + kA + kB + "<dict><key>mac</key></dict>" + tail, false},
      {"a broken tag in the middle", "<array>" + kA + "<dict><key>mac</key><string>x</strin></dict>" + kB + tail, false},
      {"text between entries", "<array>" + kA + "stray" + kB + tail, false},
      {"a root that is not an array", "<dict><key>a</key>" + kA + "<key>b</key>" + kB + "</dict></plist>", false},
      {"an empty array", "<array/></plist>", false},
      {"an array without dicts", "<array><string>x</string></array></plist>", std::nullopt},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so it holds just this body.
    writeText(dir / "log.plist", kHead + c.body);
    expectAsOnePass(dir / "log.plist", c.parted);
  }
}

// A log as Tarnwick saves it, and one macOS wrote, split at each entry.
TEST(PartedRead, SavedAndRecordedLogsSplitAtEachEntry) {
  TempDir dir;
  std::vector<NetworkRecord> log;
  // Counting from 10 keeps the last two groups at two digits: entry 299 gets 12:39. MACs do
  // repeat, as entries 0 and 90 both end in 10:10, so records have to be matched by position. One
  // name in seven carries UTF-8 and markup characters.
  for (int i = 0; i < 300; ++i)
    log.push_back(scanned("00:11:22:33:" + std::to_string(10 + i / 100) + ":" + std::to_string(10 + i % 90),
                          i % 7 ? "net" + std::to_string(i) : "caf\xC3\xA9 & <bar>", -40 - i % 50, -90,
                          1055599500 + i * 61, i % 3 ? "" : "seen by the door"));
  ASSERT_TRUE(saveXmlLog(log, dir / "saved.plist"));
  expectAsOnePass(dir / "saved.plist", true);
  // Its entries are installed software, not networks, which does not matter here: what counts is
  // that the parts are kept and agree with the single pass.
  expectAsOnePass(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/plist/plaso_InstallHistory.plist", true);
}

}  // namespace
}  // namespace tw
