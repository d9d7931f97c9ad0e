// The headless view: status changes and alerts reach the diagnostic log.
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
  setLogSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"Status: Scanning...", "Status: Paused",
                                             "Error opening airport: No airport card detected."}));
  EXPECT_EQ(v.statusText(), "Paused");
  EXPECT_EQ(v.selectedLogRow(), -1);
}

}  // namespace
}  // namespace tw
