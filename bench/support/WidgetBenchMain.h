#pragma once
// main() of the benchmarks that need widgets: offscreen unless a platform is
// asked for, with a QApplication around Google Benchmark's run.
#include <benchmark/benchmark.h>

#include <QApplication>

namespace tw::bench {

inline int runWidgetBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tw::bench
