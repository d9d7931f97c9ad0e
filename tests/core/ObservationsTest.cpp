// The stream's delivery: batches reach every consumer whole and in order,
// also those a consumer causes or a hold keeps back, and a batch's entries
// are read where they stand once it is done.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Observations.h"

namespace tw {
namespace {

RecordPtr net(const std::string& mac) {
  NetworkRecord r;
  r.set(key::mac, Value::string(mac));
  return makeShared(std::move(r));
}

using Origin = ObservationBatch::Origin;

TEST(ObservationStream, BatchesReachEachConsumerInOrderWhateverTheyCause) {
  ObservationStream s;
  std::string seen;
  bool again = true;
  s.subscribe([&](const ObservationBatch& b) {
    seen += "a" + std::to_string(b.cycleEnded);
    // A consumer's own batch waits until every consumer has had this one.
    if (std::exchange(again, false)) {
      s.cycleEnded(2);
      s.deliver(Origin::Scan);
    }
  });
  const size_t second = s.subscribe([&](const ObservationBatch& b) { seen += "b" + std::to_string(b.cycleEnded); });
  s.cycleEnded(1);
  s.deliver(Origin::Scan);
  EXPECT_EQ(seen, "a1b1a2b2");

  // Nothing under way: nothing is sent, unless asked for (a merge slice).
  seen.clear();
  s.deliver(Origin::File);
  EXPECT_EQ(seen, "");
  s.deliver(Origin::File, true);
  EXPECT_EQ(seen, "a0b0");

  // Held batches come out in order on release; a consumer gone hears nothing.
  seen.clear();
  s.hold();
  s.cycleEnded(3);
  s.deliver(Origin::Scan);
  s.cycleEnded(4);
  s.deliver(Origin::Scan);
  EXPECT_EQ(seen, "");
  s.unsubscribe(second);
  s.release();
  EXPECT_EQ(seen, "a3a4");
}

// A file's rows told before a scan put networks on top are read where they
// moved to; the scan's own entries come with their records.
TEST(ObservationStream, EnteredRowsAreReadWhereTheyStandOnceTheBatchIsDone) {
  NetworkLog log;
  ObservationStream s;
  std::vector<std::string> entered;
  s.subscribe([&](const ObservationBatch& b) {
    EXPECT_EQ(b.enteredAtTop(), 2u);
    b.forEachEntered(log, [&](const NetworkRecord& r) { entered.emplace_back(r.text(key::mac)); });
  });
  log.append(net("old"));
  log.append(net("file1"));
  log.append(net("file2"));
  s.change({LogChange::Kind::Entered, 1, 2, {}, nullptr, {}});
  for (const char* mac : {"scan1", "scan2"}) {
    RecordPtr r = net(mac);
    log.insertTop(r);
    s.entered(r);
  }
  s.deliver(Origin::Scan);
  EXPECT_EQ(entered, (std::vector<std::string>{"file1", "file2", "scan1", "scan2"}));
}

// What a hearing tells of its place, whichever form the record keeps it in.
TEST(Observation, ThePositionIsReadFromTheNumberOrTheText) {
  struct Case {
    const char* lat;
    const char* lon;
    std::optional<double> latitude, longitude;
  } cases[] = {
      {"N 4807.038000", "W 1131.000000", 48.1173, -11.516667},  // kept as numbers
      {"S 4807.0380", "E 01131.0", -48.1173, 11.516667},        // odd texts, kept as text
      {"N 0.000000", "E 0.000000", std::nullopt, std::nullopt},  // no fix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lat);
    NetworkRecord r;
    r.set(key::latitude, Value::string(c.lat));
    r.set(key::longitude, Value::string(c.lon));
    const Observation o{makeShared(std::move(r)), 0};
    ASSERT_EQ(o.latitude().has_value(), c.latitude.has_value());
    ASSERT_EQ(o.longitude().has_value(), c.longitude.has_value());
    if (c.latitude) {
      EXPECT_NEAR(*o.latitude(), *c.latitude, 1e-6);
    }
    if (c.longitude) {
      EXPECT_NEAR(*o.longitude(), *c.longitude, 1e-6);
    }
    EXPECT_EQ(o.fix(), c.latitude.has_value());
  }
}

}  // namespace
}  // namespace tw
