// Open and save of one large log in this process, as Open and the quit save
// do them: prints one JSON object with the times and the memory.
//   log_scale FILE OUT
// scale.py runs it beside plistlib and the whole program on the same files.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/Log.h"
#include "core/NetworkLog.h"
#include "formats/XmlLog.h"
#include "support/ProcStatus.h"

namespace {

using tw::bench::statusKb;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: log_scale FILE OUT\n");
    return 2;
  }
  tw::setLogSink([](std::string_view m) { std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data()); });
  const long startKb = statusKb("VmHWM:");
  tw::NetworkLog log;
  auto t0 = std::chrono::steady_clock::now();
  if (!tw::openXmlLog(log, argv[1])) return 1;
  const double open = since(t0);
  const long openPeakKb = statusKb("VmHWM:"), heldKb = statusKb("VmRSS:");
  auto t1 = std::chrono::steady_clock::now();
  if (!tw::saveXmlLog(log, argv[2])) return 1;
  const double save = since(t1);
  std::printf(
      "{\"records\": %zu, \"open_s\": %.4f, \"save_s\": %.4f, \"start_kb\": %ld, \"peak_kb\": %ld, "
      "\"open_peak_kb\": %ld, \"held_kb\": %ld}\n",
      log.size(), open, save, startKb, statusKb("VmHWM:"), openPeakKb, heldKb);
  return 0;
}
