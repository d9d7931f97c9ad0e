// Open and save of one large log in this process, as Open and the quit save
// do them: prints one JSON object with the times and the memory.
//   log_scale FILE OUT [SAVES]
// scale.py runs it beside plistlib and the whole program on the same files.
// With SAVES the log is saved that many times, OUT removed after each but the
// last (a save over an earlier file also pays for freeing it), and save_s is
// the median; saves_s lists them all.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/NetworkLog.h"
#include "platform/files/LogFile.h"
#include "support/ProcStatus.h"

namespace {

using tw::bench::statusKb;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int saves = argc == 4 ? std::atoi(argv[3]) : 1;
  if ((argc != 3 && argc != 4) || saves < 1) {
    std::fprintf(stderr, "usage: log_scale FILE OUT [SAVES]\n");
    return 2;
  }
  tw::setLogSink([](std::string_view m) { std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data()); });
  const long startKb = statusKb("VmHWM:");
  tw::NetworkLog log;
  auto t0 = std::chrono::steady_clock::now();
  if (!tw::openXmlLog(log, argv[1])) return 1;
  const double open = since(t0);
  const long openPeakKb = statusKb("VmHWM:"), heldKb = statusKb("VmRSS:");
  std::vector<double> times;
  std::string list;
  for (int i = 0; i < saves; ++i) {
    if (i > 0) std::remove(argv[2]);
    auto t1 = std::chrono::steady_clock::now();
    if (!tw::saveXmlLog(log, argv[2])) return 1;
    times.push_back(since(t1));
    list += (i ? ", " : "") + std::to_string(times.back());
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "{\"records\": %zu, \"open_s\": %.4f, \"save_s\": %.4f, \"start_kb\": %ld, \"peak_kb\": %ld, "
      "\"open_peak_kb\": %ld, \"held_kb\": %ld, \"saves_s\": [%s]}\n",
      log.size(), open, sorted[sorted.size() / 2], startKb, statusKb("VmHWM:"), openPeakKb, heldKb, list.c_str());
  return 0;
}
