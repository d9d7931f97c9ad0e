// Undo and redo of the user's edits of the log: each finds its network
// again though networks arrived meanwhile and moved the rows, and puts back
// exactly what was there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support.h"
#include "scan/ScanController.h"
#include "ui/EditHistory.h"

namespace tw {
namespace {

using test::record;

class EditHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) hear("net" + std::to_string(i));  // the log: net3 net2 net1 net0
  }
  void hear(const std::string& ssid) {
    scan.addRecord(record(ssid, "00:00:00:00:01:" + std::to_string(10 + count++), 20));
    scan.stream().deliver(ObservationBatch::Origin::Scan);
  }
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < scan.logrecords().size(); ++i) {
      const NetworkRecord& r = *scan.logrecords().at(i);
      std::string c(r.text(key::comments));
      out.push_back(std::string(r.text(key::ssid)) + (c.empty() ? "" : "=" + c));
    }
    return out;
  }
  using Log = std::vector<std::string>;

  int count = 0;
  ScanController scan;
  EditHistory history{&scan};
};

TEST_F(EditHistoryTest, EachEditUndoesAndRedoesOnItsOwnNetwork) {
  history.edit(1, key::comments, Value::string("gate"));  // net2
  history.removeRow(3);                                   // net0
  hear("new");                                            // every row moves down
  EXPECT_EQ(log(), (Log{"new", "net3", "net2=gate", "net1"}));
  history.stack().undo();
  EXPECT_EQ(log(), (Log{"new", "net3", "net2=gate", "net1", "net0"})) << "net0 back where it stood";
  history.stack().undo();
  EXPECT_EQ(log(), (Log{"new", "net3", "net2", "net1", "net0"}));
  history.stack().redo();
  history.stack().redo();
  EXPECT_EQ(log(), (Log{"new", "net3", "net2=gate", "net1"}));
}

TEST_F(EditHistoryTest, AClearedLogComesBackBehindWhatCameSince) {
  history.edit(0, key::comments, Value::string("door"));
  history.clearLog();
  EXPECT_TRUE(log().empty());
  hear("later");
  history.stack().undo();
  EXPECT_EQ(log(), (Log{"later", "net3=door", "net2", "net1", "net0"}));
  EXPECT_TRUE(scan.files().loading() == false);
  history.stack().redo();
  EXPECT_TRUE(log().empty());
  // An edit that changes nothing is no step to undo.
  history.stack().undo();
  const int steps = history.stack().count();
  history.edit(1, key::comments, Value::string("door"));
  EXPECT_EQ(history.stack().count(), steps);
}

}  // namespace
}  // namespace tw
