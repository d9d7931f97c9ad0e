// The headless view: status changes, file progress and alerts reach the diagnostic log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/TextView.h"
#include "core/Log.h"

namespace tw {
namespace {

TEST(TextViewTest, StatusChangesAndAlertsAreLogged) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  TextView v;
  v.setStatusText("Scanning...");
  v.setStatusText("Scanning...");
  v.setStatusText("Paused");
  v.showAlert("Error opening airport", "No airport card detected.");
  // A file's progress: each text once, not at every slice of its merge.
  v.setFileProgress("Restoring networks…", 0, 0);
  v.setFileProgress("Restoring 2,000 networks…", 0, 2000);
  v.setFileProgress("Restoring 2,000 networks…", 1000, 2000);
  v.endFileProgress();
  v.setFileProgress("Restoring networks…", 0, 0);
  setLogSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"Status: Scanning...", "Status: Paused",
                                             "Error opening airport: No airport card detected.",
                                             "Restoring networks…", "Restoring 2,000 networks…",
                                             "Restoring networks…"}));
  EXPECT_EQ(v.statusText(), "Paused");
  EXPECT_EQ(v.selectedLogRow(), -1);
}

}  // namespace
}  // namespace tw
