// The log is saved from a snapshot on a worker thread while scans and edits go on.
#include <atomic>
#include <thread>

#include "Support.h"
#include "formats/XmlLog.h"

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
