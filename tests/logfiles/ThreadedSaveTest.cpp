// The log is saved from a snapshot on a worker thread while scans and edits go on.
#include <algorithm>
#include <atomic>
#include <thread>

#include "Support.h"
#include "formats/Plist.h"
#include "platform/files/LogFile.h"

namespace tw {
namespace {

using namespace tw::test;

std::vector<NetworkRecord> copyOf(const LogSnapshot& s) {
  std::vector<NetworkRecord> out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s.at(i));
  return out;
}

std::vector<NetworkRecord> copyOf(const NetworkLog& log) {
  std::vector<NetworkRecord> out;
  for (size_t i = 0; i < log.size(); ++i) out.push_back(*log.at(i));
  return out;
}

// Texts with one byte the escaper must see, at every place of an
// eight-byte stride and of the bytes after it.
std::vector<std::string> oneOddByteEach() {
  std::vector<std::string> texts;
  for (std::string odd : {"&", "<", ">", "\r", "\n", "\t", "\x01", "\x1F", "\x7F", "\x80", "\xC3\xA9", "\xFF",
                          "\xEF\xBF\xBF", "\xE2\x82"})
    for (size_t at = 0; at <= 17; ++at) texts.push_back(std::string(at, 'a') + odd + std::string(17 - at, 'b'));
  return texts;
}

// Large logs are formatted in blocks on several threads: the same text as
// the general writer, whatever the block edges cut.
TEST(ThreadedSave, LargeLogsGiveTheGeneralWritersText) {
  const std::vector<NetworkRecord> kinds = {
      scanned("00:0A:FF:01:B2:3C", "home", -40, -90, 1055599500),
      rec({}),
      rec({{"mac", S("AA:BB")},
           {"maxsig", S(" 46 edited")},
           {"extra key", Value::real(2.5)},
           {"flag", Value::boolean(true)},
           {"blob", Value::data(std::string("\0\x01\xFF", 3))},
           {"nested", Value::array({I(1), Value::dict({{"k", S("v")}})})},
           {"signal", I(INT64_MIN)}}),
  };
  const auto odd = oneOddByteEach();
  // A value past the size whose base64 goes straight to the file, in a
  // few blocks and at a block's first record.
  std::string large(70 * 1024 + 1, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  const Value largeData = Value::data(large);
  {
    const size_t count = 34817;  // 17 blocks of 2048 and a record
    std::vector<NetworkRecord> log;
    Array items;
    for (size_t i = 0; i < count; ++i) {
      NetworkRecord r = kinds[i % kinds.size()];
      r.set(key::ssid, S(odd[i % odd.size()]));
      r.set(key::date, D((static_cast<double>(i) - 1000) * 86399.5));  // the first before 1970
      if (i % 4096 == 0 || i % 4096 == 7) r.set("large", largeData);
      Dict d;
      for (size_t k = 0; k < r.size(); ++k) d.emplace_back(keyName(r.keyAt(k)), r.valueAt(k));
      items.push_back(Value::dict(std::move(d)));
      log.push_back(std::move(r));
    }
    TempDir dir;
    ASSERT_TRUE(saveXmlLog(log, dir / "big.plist")) << count;
    const std::string want = plist::serialize(Value::array(std::move(items)));
    const std::string got = readText(dir / "big.plist");
    ASSERT_EQ(got.size(), want.size()) << count << " records";
    size_t at = static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
    EXPECT_EQ(at, got.size()) << count << " records, first difference at byte " << at << ": "
                              << got.substr(at > 80 ? at - 80 : 0, 160);
  }
}

TEST(ThreadedSave, SnapshotSavesWhileTheLogChanges) {
  TempDir dir;
  NetworkLog log;
  // More than one block, entries at both ends of the first.
  for (int i = 0; i < 1500; ++i)
    log.insertTop(makeShared(scanned("00:00:00:00:" + std::to_string(i), "n", -50, -90, 1000 + i)));
  log.append(makeShared(scanned("LOADED", "l", -50, -90, 900)));
  LogSnapshot snap = log.snapshot();
  const std::vector<NetworkRecord> atSnapshot = copyOf(log);
  std::atomic<bool> ok{true};
  std::thread saver([&, snap] {
    for (int k = 0; k < 5; ++k)
      if (!saveXmlLog(snap, dir / ("snap" + std::to_string(k) + ".plist"))) ok = false;
  });
  for (int round = 0; round < 400; ++round) {
    size_t row = static_cast<size_t>(round * 7) % log.size();
    log.setValue(row, key::comments, Value::string("edited " + std::to_string(round)));
    mergeScanned(log, makeShared(scanned("00:00:00:00:" + std::to_string(round), "n", -20, -90, 5000)), 6000);
    log.insertTop(makeShared(scanned("NEW" + std::to_string(round), "m", -10, -90, 7000)));
    log.append(makeShared(scanned("END" + std::to_string(round), "m", -10, -90, 7000)));
    mergeLoaded(log, makeShared(scanned("00:00:00:00:" + std::to_string(round + 600), "f", -1, -1, 1)));
    if (round == 200) log.snapshot();  // a second generation, dropped at once
  }
  saver.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(copyOf(snap), atSnapshot) << "the snapshot saw later changes";
  for (int k = 0; k < 5; ++k) {
    auto loaded = readXmlLog(dir / ("snap" + std::to_string(k) + ".plist"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, atSnapshot);
  }
  // And the log kept every change it was given.
  EXPECT_EQ(log.size(), 1501u + 800u);
  EXPECT_EQ(log.at(0)->text(key::mac), "NEW399");
  EXPECT_EQ(log.at(log.size() - 1)->text(key::mac), "END399");
  size_t edited = static_cast<size_t>(399 * 7) % (log.size() - 2);  // its row before the last insert and append
  EXPECT_EQ(log.at(edited + 1)->text(key::comments), "edited 399");
  for (size_t i = 0; i < log.size(); ++i) ASSERT_EQ(log.rowOf(log.at(i).get()), i) << "the index lost row " << i;
}

}  // namespace
}  // namespace tw
