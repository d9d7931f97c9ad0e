// Every recorded file in tests/data opens as it did before the readers
// learnt which values are plausible: the same networks, the same broken
// lines, the same refusals. The figures were taken with the readers as they
// stood before that change; a reader that starts dropping what an older file
// holds fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/JsonLines.h"
#include "platform/files/ImportFile.h"

namespace tw {
namespace {

uint64_t fnv1a(uint64_t h, std::string_view s) {
  for (char c : s) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

struct Opened {
  bool read = false;
  size_t records = 0, skipped = 0, problems = 0;
  uint64_t sum = 14695981039346656037ull;  // of every record's JSON line, in order
  std::string error;
};

Opened open(const std::string& file) {
  Opened o;
  std::string error;
  auto got = readAnyLog(std::string(TARNWICK_FIXTURES) + "/" + file, &error);
  if (!got) {
    o.error = error;
    return o;
  }
  o.read = true;
  o.records = got->records.size();
  o.skipped = got->skipped;
  o.problems = got->problems.size();
  for (const RecordPtr& r : got->records) o.sum = fnv1a(o.sum, toJson(*r) + "\n");
  return o;
}

TEST(Fixtures, EveryRecordedFileOpensUnchanged) {
  static const struct {
    const char* file;
    size_t records, skipped, problems;
    uint64_t sum;
    const char* error;  // why it is refused, "" when it opens
  } kCases[] = {
      {"wigle/wigle14_handwritten.csv", 4, 3, 1, 0x449abf37b41c1cfeull, ""},
      {"wiscan/netstumbler_handwritten.txt", 3, 0, 1, 0x6944a20920f2d07full, ""},
      // Property lists of other programs: refused as before, for the same reasons.
      {"plist/libplist_2.plist", 0, 0, 0, 0xcbf29ce484222325ull, "root is not an array"},
      {"plist/plaso_InstallHistory.plist", 0, 0, 0, 0xcbf29ce484222325ull,
       "no network in it (7 entries that are not Wi-Fi networks)"},
  };
  for (const auto& c : kCases) {
    Opened o = open(c.file);
    EXPECT_EQ(o.read, std::string(c.error).empty()) << c.file;
    EXPECT_EQ(o.error, c.error) << c.file;
    EXPECT_EQ(o.records, c.records) << c.file;
    EXPECT_EQ(o.skipped, c.skipped) << c.file;
    EXPECT_EQ(o.problems, c.problems) << c.file;
    EXPECT_EQ(o.sum, c.sum) << c.file << " (0x" << std::hex << o.sum << ")";
  }
}

}  // namespace
}  // namespace tw
