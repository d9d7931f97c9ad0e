// The main window saves a snapshot on a worker thread while scans go on.
#include <atomic>
#include <thread>

#include "Support.h"
#include "formats/XmlLog.h"

namespace tw {
namespace {

using namespace tw::test;

TEST(ThreadedSave, SnapshotSavesWhileTheLogChanges) {
  TempDir dir;
  NetworkLog log;
  for (int i = 0; i < 500; ++i)
    log.insertTop(makeShared(scanned("00:00:00:00:" + std::to_string(i), "n", -50, -90, 1000 + i)));
  std::vector<NetworkRecord> snap = log.snapshot();
  std::atomic<bool> ok{true};
  std::thread saver([&] {
    for (int k = 0; k < 5; ++k)
      if (!saveXmlLog(snap, dir / ("snap" + std::to_string(k) + ".plist"))) ok = false;
  });
  for (int round = 0; round < 200; ++round) {
    size_t row = static_cast<size_t>(round) % log.size();
    log.setValue(row, key::comments, Value::string("edited " + std::to_string(round)));
    mergeScanned(log, makeShared(scanned("00:00:00:00:" + std::to_string(round), "n", -20, -90, 5000)), 6000);
    log.insertTop(makeShared(scanned("NEW" + std::to_string(round), "m", -10, -90, 7000)));
  }
  saver.join();
  ASSERT_TRUE(ok);
  for (int k = 0; k < 5; ++k) {
    auto loaded = readXmlLog(dir / ("snap" + std::to_string(k) + ".plist"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, snap);
  }
}

}  // namespace
}  // namespace tw
