#pragma once
// The diagnostic log: one line per message on stderr, with a time stamp and
// the process name, like the platform logging call the program grew up with.
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace tw {

// Writes one line. A message that already ends in a line break gets no second one.
void logLine(std::string_view message);

// printf-style convenience; formats in the "C" locale.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture the lines (message only, without stamp) instead of stderr.
// Pass an empty function to restore stderr. Not for use while threads log.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace tw
