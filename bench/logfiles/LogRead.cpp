// The log reader alone, without the merge into a log.
//   log_read FILE [PARTS [THREADS]]
// Without PARTS, readXmlLog as the program calls it (in parts from 2 MiB
// when it may use several CPUs); PARTS 1 is the one pass. Prints one JSON
// object: records, the read's time, whether the parts were kept (null:
// readXmlLog's choice), peak memory.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/Log.h"
#include "platform/files/LogFile.h"
#include "support/ProcStatus.h"

using tw::bench::statusKb;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: log_read FILE [PARTS [THREADS]]\n");
    return 2;
  }
  tw::setLogSink([](std::string_view m) { std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data()); });
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::min(4u, cpus);
  const size_t parts = argc > 2 ? static_cast<size_t>(std::atol(argv[2])) : 0;
  const long startKb = statusKb("VmHWM:");
  bool parted = false;
  auto t0 = std::chrono::steady_clock::now();
  auto read = parts == 0 ? tw::readXmlLog(argv[1]) : tw::readXmlLogInParts(argv[1], parts, threads, nullptr, &parted);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!read) return 1;
  std::printf(
      "{\"records\": %zu, \"parts\": %zu, \"threads\": %u, \"read_s\": %.4f, \"parted\": %s, \"start_kb\": %ld, "
      "\"peak_kb\": %ld}\n",
      read->size(), parts, threads, seconds, parts == 0 ? "null" : parted ? "true" : "false", startKb, statusKb("VmHWM:"));
  return 0;
}
