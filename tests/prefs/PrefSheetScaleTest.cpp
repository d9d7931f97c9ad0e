// The preferences sheet at a scale factor of 2: on a 1600x1000 screen (the
// offscreen platform) or the X server's, it must scroll to fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <fstream>

#include "SheetFits.h"
#include "platform/prefstore/PreferencesStore.h"
#include "support/TempDir.h"

using namespace tw;

namespace {

tw::test::TempDir& folder() {
  static tw::test::TempDir dir;
  return dir;
}

class ScaledQt : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_SCALE_FACTOR", "2");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
      const std::string config = folder().file("screen.json");
      std::ofstream(config) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1600, "height": 1000,)"
                               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
      qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
      offscreen_ = true;
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }
  static bool offscreen_;

 private:
  int argc_ = 1;
  char name_[24] = "prefs_sheet_scale_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
bool ScaledQt::offscreen_ = false;
[[maybe_unused]] ::testing::Environment* const scaledQt = ::testing::AddGlobalTestEnvironment(new ScaledQt);

}  // namespace

TEST(PrefSheetScaled, FitsTheScreenAndScrollsWithItsButtonsShown) {
  PreferencesStore store(folder().file("config/preferences.plist"));
  PrefController::Deps d;
  d.defaults = &store;
  PrefController p(std::move(d));
  p.setup();
  tw::test::expectSheetFits(p);
  if (ScaledQt::offscreen_) {
    ASSERT_EQ(p.widgets().prefWindow->screen()->availableGeometry(), QRect(0, 0, 800, 500))
        << "the 1600x1000 screen at scale 2";
  }
  // Its content is taller than such a screen: it scrolls, the buttons stay.
  EXPECT_TRUE(p.widgets().scroll->verticalScrollBar()->isVisible());
}
