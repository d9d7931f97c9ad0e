// The collector's side of the scan cycle: other scanners' blocks merged in
// slices, the scan list each sensor's latest cycle, shown whole; at quit
// nothing taken or waiting is left out of the log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>

#include "core/Records.h"
#include "scan/ScanController.h"
#include "support/QtWait.h"

namespace tw {
namespace {

class FleetFake : public WirelessSource {
 public:
  bool isAvailable() override { return true; }
  AttachResult attach() override { return AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<ScanLists> scan() override { return ScanLists{}; }
  std::string describe() const override { return "fleet fake"; }
  bool givesRecords() const override { return true; }
  std::vector<RecordBlock> takeBlocks() override { return std::exchange(waiting, {}); }
  std::vector<RecordBlock> waiting;
};

// Sensor S's cycle: networks FIRST .. FIRST+N-1, all at level LEVEL.
RecordBlock block(const std::string& sensor, int first, int n, int level) {
  RecordBlock b{sensor, {}};
  for (int i = first; i < first + n; ++i) {
    BssEntry e;
    e.bssid = {0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    e.signalDbm = level - 110;
    NetworkRecord r = makeRecord(e, "unknown", "N 0.000000", "E 0.000000", 1000);
    r.set("sensor", Value::string(sensor));
    b.records.push_back(std::move(r));
  }
  return b;
}

std::vector<std::string> shown(const ScanController& c) {
  std::vector<std::string> out;
  for (const RecordPtr& r : c.records()) out.push_back(std::string(r->text(keyId("sensor"))) + ":" + std::string(r->text(key::mac)));
  return out;
}

TEST(Collector, ScanListIsEachSensorsLatestCycleShownWhole) {
  const struct {
    const char* name;
    std::chrono::microseconds slice;
  } budgets[] = {{"one slice", std::chrono::seconds(10)}, {"many slices", std::chrono::microseconds(0)}};
  for (const auto& b : budgets) {
    FleetFake src;
    ScanController c({.source = &src, .sliceBudget = b.slice});
    src.waiting = {block("a", 0, 2, 40), block("b", 10, 1, 50)};
    c.doScan();
    ASSERT_TRUE(test::processUntil("the first blocks merged", [&] { return c.pendingBlocks() == 0; }));
    EXPECT_EQ(shown(c), (std::vector<std::string>{"a:02:00:00:00:00:00", "a:02:00:00:00:00:01",
                                                  "b:02:00:00:00:00:0A"}))
        << b.name;
    // Sensor a twice in one interval (a backlog sent at once): only its later cycle is shown.
    src.waiting = {block("a", 0, 300, 60), block("a", 1, 1, 70), block("c", 10, 1, 80)};
    c.doScan();
    if (b.slice.count() == 0) {
      EXPECT_GT(c.pendingBlocks(), 0u) << b.name;
      EXPECT_EQ(c.records().size(), 3u) << "the old list stays until the new one is whole";
    }
    ASSERT_TRUE(test::processUntil("the next blocks merged", [&] { return c.pendingBlocks() == 0; }));
    EXPECT_EQ(shown(c), (std::vector<std::string>{"a:02:00:00:00:00:01", "c:02:00:00:00:00:0A"})) << b.name;
    EXPECT_EQ(c.logrecords().size(), 300u) << b.name;
    const size_t row = c.logrecords().findFirst("02:00:00:00:00:0A");
    ASSERT_NE(row, NetworkLog::npos);
    EXPECT_EQ(c.logrecords().at(row)->text(keyId("sensor")), "c") << "heard strongest by c";
    // A silent interval empties the scan list.
    c.doScan();
    EXPECT_TRUE(c.records().empty()) << b.name;
  }
}

TEST(Collector, QuitMergesWhatWaits) {
  FleetFake src;
  ScanController c({.source = &src, .sliceBudget = std::chrono::microseconds(0)});
  src.waiting = {block("a", 0, 500, 40)};
  c.doScan();
  ASSERT_GT(c.pendingBlocks(), 0u);
  src.waiting = {block("b", 1000, 5, 40)};  // taken by no cycle yet
  c.aboutToQuit();
  EXPECT_EQ(c.pendingBlocks(), 0u);
  EXPECT_EQ(c.logrecords().size(), 505u);
}

}  // namespace
}  // namespace tw
