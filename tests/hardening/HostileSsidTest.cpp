// Hostile SSIDs through the outputs that need no window: the property-list
// log, the wi-scan export and the JSON lines of headless runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostileSsid.h"
#include "core/Log.h"
#include "formats/JsonLines.h"
#include "platform/files/ExportFiles.h"
#include "platform/files/LogFile.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using hardening::hostileRecord;
using hardening::hostileSsids;
using hardening::recordText;

// What XML 1.0 can carry of a text: its other C0 controls and
// non-characters come back as U+FFFD (the writer's documented replacement).
std::string xmlCarried(const std::string& s) {
  // Works byte by byte on text that is already valid UTF-8: bytes of multi-byte characters are all
  // 0x80 or above and pass unchanged. DEL passes too, so the bytes 7F 01 02 1F become DEL followed
  // by three U+FFFD.
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      out += "\xEF\xBF\xBD";
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  // Starts with one empty piece, so the result has one piece more than there are separators: "a\n"
  // gives "a" and "", and an empty text gives a single "".
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// Saves and exports the same records in each test. records_[i] is built from hostileSsids()[i],
// and the tests rely on the two lists staying in step.
class HostileSsids : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs running at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("tw-hostile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The index becomes the last byte of the hardware address, so every record is a different
    // network even where names look alike.
    for (size_t i = 0; i < hostileSsids().size(); ++i)
      records_.push_back(hostileRecord(hostileSsids()[i].bytes, static_cast<int>(i)));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::vector<NetworkRecord> records_;
};

TEST_F(HostileSsids, RecordHoldsValidText) {
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto& c = hostileSsids()[i];
    std::string_view held = records_[i].text(key::ssid);
    EXPECT_EQ(held, recordText(c.bytes)) << c.what;
    // Valid UTF-8 whatever the card sent: the JSON writer would say otherwise.
    QJsonParseError err{};
    std::string json = toJson(records_[i]);
    QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << c.what << ": " << err.errorString().toStdString();
  }
}

TEST_F(HostileSsids, PropertyListKeepsTheCharacters) {
  std::string path = (dir_ / "hostile.plist").string();
  ASSERT_TRUE(saveXmlLog(records_, path));
  auto back = readXmlLog(path);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto& c = hostileSsids()[i];
    EXPECT_EQ((*back)[i].text(key::ssid), xmlCarried(std::string(records_[i].text(key::ssid)))) << c.what;
    // Every other value unharmed.
    NetworkRecord expect = records_[i];
    // The name was compared just above and may have changed legitimately, so the expected record
    // takes over the name read back; the comparison then speaks for the other values.
    expect.set(key::ssid, Value::string((*back)[i].text(key::ssid)));
    EXPECT_EQ((*back)[i], expect) << c.what;
  }
  // And it opens into a log: one entry per network.
  NetworkLog log;
  ASSERT_TRUE(openXmlLog(log, path));
  // Relies on the distinct hardware addresses from SetUp: each record stands for its own network.
  EXPECT_EQ(log.size(), records_.size());
}

TEST_F(HostileSsids, WiScanKeepsOneLinePerEntryWithEveryColumn) {
  std::string path = (dir_ / "hostile.txt").string();
  ASSERT_TRUE(saveWiScanLog(records_, path, 1055599500.0));
  // Binary, so that a carriage return or line feed that slipped through from a name is seen as
  // written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto lines = split(ss.str(), '\n');
  // split leaves an empty last piece when the text ends in a line feed; it is removed so that the
  // count covers real lines only.
  ASSERT_EQ(lines.back(), "");  // ends with a line break
  lines.pop_back();
  ASSERT_EQ(lines.size(), 4 + records_.size()) << "header lines and one line per entry";
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto& c = hostileSsids()[i];
    const std::string& line = lines[4 + i];
    EXPECT_EQ(line + "\n", wiScanLine(records_[i])) << c.what;
    auto cols = split(line, '\t');
    // A tab surviving from a name would add a column here, just as a line feed would have upset
    // the line count above.
    ASSERT_EQ(cols.size(), 8u) << c.what << ": " << line;
    EXPECT_EQ(cols[0], "N 4807.038086") << c.what;
    EXPECT_EQ(cols[1], "E 1131.000000") << c.what;
    // Each control byte and DEL becomes one space, so "a\tb\t\tc" is expected as "a b  c" with two
    // spaces before the c. Bytes from 0x80 up are left alone.
    std::string blanked;
    for (unsigned char ch : records_[i].text(key::ssid)) blanked += (ch < 0x20 || ch == 0x7F) ? ' ' : char(ch);
    char mac[18];
    // The last byte is the row in hexadecimal: row 16 ends in 10.
    std::snprintf(mac, sizeof mac, "00:0a:95:9d:68:%02x", static_cast<unsigned>(i));
    EXPECT_EQ(cols[2], "( " + blanked + " ) BSS ( " + mac + " )") << c.what;
    // The time of day of 1055599500, the default `now` of hostileRecord: 50700 seconds past
    // midnight, which is 14 hours and 5 minutes.
    EXPECT_EQ(cols[3], "14:05:00 (GMT)") << c.what;
    EXPECT_EQ(cols[5], "0011") << c.what;  // WEP
    EXPECT_EQ(cols[7], "0") << c.what;
    for (unsigned char ch : line) EXPECT_FALSE(ch < 0x20 && ch != '\t') << c.what;
  }
}

// Every line checked by Python's json module, a parser that is not ours.
TEST_F(HostileSsids, JsonLinesStayValidJson) {
  std::string lines;
  for (const auto& r : records_) {
    std::string j = toJson(r);
    // One record per line only works if line feeds inside a name are escaped; a raw one would cut
    // the record in two.
    ASSERT_EQ(j.find('\n'), std::string::npos) << j;
    for (unsigned char ch : j) ASSERT_GE(ch, 0x20) << j;
    lines += j + "\n";
  }
  std::string in = (dir_ / "lines.json").string(), out = (dir_ / "ssids.txt").string();
  {
    // The inner block closes the stream, which flushes the file before Python opens it.
    std::ofstream f(in, std::ios::binary);
    f << lines;
  }
  // Comes after the checks above, so those still run where Python is missing.
  if (std::system("python3 -c 'pass' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  // The names come back as hexadecimal, one per line, so a name containing line breaks or quotes
  // cannot disturb the comparison. Opening the input with newline="\n" makes Python split at line
  // feeds only.
  std::string cmd = "python3 -c 'import json,sys\n"
                    "out = open(sys.argv[2], \"w\", encoding=\"utf-8\", newline=\"\")\n"
                    "for line in open(sys.argv[1], encoding=\"utf-8\", newline=\"\\n\"):\n"
                    "    out.write(json.loads(line)[\"ssid\"].encode(\"utf-8\").hex() + \"\\n\")\n' " +
                    in + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3 json rejected a line:\n" << lines;
  std::ifstream f(out);
  for (size_t i = 0; i < records_.size(); ++i) {
    std::string hex;
    ASSERT_TRUE(std::getline(f, hex)) << i;
    std::string want;
    char b[3];
    // unsigned char matters: a plain char holding E9 could be sign-extended and print as ffffffe9
    // instead of e9.
    for (unsigned char ch : records_[i].text(key::ssid)) {
      std::snprintf(b, sizeof b, "%02x", ch);
      want += b;
    }
    EXPECT_EQ(hex, want) << hostileSsids()[i].what;
  }
}

}  // namespace
}  // namespace tw
