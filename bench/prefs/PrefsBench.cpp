// Costs the tables and the window feel: one colour per signal cell drawn,
// and one store write per changed setting (OK writes thirteen).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/prefstore/PreferencesStore.h"
#include "prefs/PrefController.h"

namespace {

// mkdtemp overwrites the X's in place, so it needs the string's own writable buffer. Failure gives
// an empty string; removing the directory is left to the caller.
std::string tempDir() {
  std::string t = (std::filesystem::temp_directory_path() / "tw-prefs-bench-XXXXXX").string();
  return mkdtemp(t.data()) ? t : std::string();
}

void BM_colorForValue(benchmark::State& state) {
  std::string dir = tempDir();
  tw::PreferencesStore store(dir + "/preferences.plist");
  tw::PrefController::Deps deps;
  deps.defaults = &store;
  tw::PrefController prefs(std::move(deps));
  prefs.setup();
  int64_t level = -100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(prefs.colorForValue(tw::Value::integer(level)));
    // Steps through the 201 levels from -100 to 100 and wraps, so the average covers the whole
    // range and not one colour.
    level = level == 100 ? -100 : level + 1;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_colorForValue);

void BM_setObject(benchmark::State& state) {
  std::string dir = tempDir();
  tw::PreferencesStore store(dir + "/preferences.plist");
  tw::PrefController::Deps deps;
  deps.defaults = &store;
  tw::PrefController prefs(std::move(deps));
  prefs.setup();  // a full set of settings, as at every OK
  int32_t n = 0;
  // Alternates 71, 70, 71 and so on, so every call really changes the stored value.
  for (auto _ : state) store.setObject("strongThreshold", tw::Value::integer(70 + (++n & 1)));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_setObject)->Unit(benchmark::kMillisecond);

void BM_okButton(benchmark::State& state) {
  std::string dir = tempDir();
  tw::PreferencesStore store(dir + "/preferences.plist");
  tw::PrefController::Deps deps;
  deps.defaults = &store;
  tw::PrefController prefs(std::move(deps));
  prefs.setup();
  // Nothing here alters a setting between presses, so each iteration presses OK on the same
  // settings.
  for (auto _ : state) prefs.okButton();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_okButton)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform the user has already set. It must come before QApplication, which
  // picks its platform on construction and takes Qt's own options out of argv before the benchmark
  // library reads the rest.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
