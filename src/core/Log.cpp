/*
 * Formats diagnostic messages and sends each to an installed sink or, stamped with local time,
 * process name and id, to stderr. logf only formats and passes its text to logLine; one mutex
 * covers both the sink and the output.
 */
#include "core/Log.h"

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <mutex>
#include <vector>

#include "core/Dates.h"

namespace tw {
namespace {

std::mutex& sinkMutex() {
  // Built on first use, so logging also works from static constructors in other files.
  static std::mutex m;
  return m;
}

LogSink& sink() {
  static LogSink s;
  return s;
}

std::string processName() {
  std::FILE* f = std::fopen("/proc/self/comm", "r");
  if (!f) return "tarnwick";
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string name(buf, n);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name.empty() ? "tarnwick" : name;
}

}  // namespace

void setLogSink(LogSink s) {
  std::lock_guard lock(sinkMutex());
  sink() = std::move(s);
}

void logLine(std::string_view message) {
  // The lock is held while the sink runs, so a sink must not call logLine or setLogSink: the mutex
  // is not recursive.
  std::lock_guard lock(sinkMutex());
  if (sink()) {
    sink()(message);
    return;
  }
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const CivilTime local = civilLocal(static_cast<double>(ms) / 1000).value_or(CivilTime{});
  const std::string stamp = dayText(local) + ' ' + clockText(local);
  ms %= 1000;
  static const std::string name = processName();
  std::string line;
  line.reserve(message.size() + 64);
  char head[128];
  std::snprintf(head, sizeof head, "%s.%03d %s[%d] ", stamp.c_str(), static_cast<int>(ms), name.c_str(),
                static_cast<int>(getpid()));
  line += head;
  line += message;
  if (line.back() != '\n') line += '\n';
  // One write so that lines from several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void logf(const char* format, ...) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  // uselocale switches the calling thread only, and the old locale must be put back before
  // returning.
  locale_t old = uselocale(c);
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // This pass only measures. It uses up its argument list, hence the copy.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminator; the extra byte holds it and is cut off afterwards.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  uselocale(old);
  logLine(out);
}

}  // namespace tw
