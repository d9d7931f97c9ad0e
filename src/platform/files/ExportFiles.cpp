/*
 * Turns logged networks into export files: each function wraps a format writer in a lambda and
 * passes it to writeStreaming, which opens an AtomicFile and lets the writer push its text through
 * a FileSink. The wi-scan overloads share one writer and differ in how they reach a record by
 * index, where the time comes from and whether the caller can take the reason for a failure.
 */
#include "platform/files/ExportFiles.h"

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Log.h"
#include "core/Records.h"
#include "platform/files/FileBytes.h"

namespace tw {
namespace {

// write(sink) makes the text; the file is committed only when all of it went.
template <class Write>
bool writeStreaming(const char* what, const std::string& path, std::string* why, Write write) {
  AtomicFile file(path);
  std::string error;
  bool ok = file.open(&error);
  if (ok) {
    files::FileSink sink(file);
    ok = write(sink);
    // The writer answers only true or false, so the reason comes from the AtomicFile behind the
    // sink; open and commit fill error themselves.
    if (!ok) error = file.failure();
    ok = ok && file.commit(&error);
  }
  if (!ok) {
    if (why) *why = error;  // the caller tells it
    else logf("%s export to %s failed: %s", what, path.c_str(), error.c_str());
  }
  return ok;
}

}  // namespace

bool saveWigleCsv(const LogSnapshot& entries, const std::string& path, std::string* why) {
  return writeStreaming("WiGLE CSV", path, why, [&](ByteSink& sink) { return writeWigleCsv(entries, sink); });
}

bool saveKml(const LogSnapshot& entries, const std::string& path, std::string* why) {
  size_t left = 0;
  bool ok = writeStreaming("KML", path, why, [&](ByteSink& sink) { return writeKml(entries, sink, &left); });
  // The writer counts into left through the pointer while it runs; the count is told only after
  // the commit, so a failed export logs just its failure.
  if (ok && left) logf("KML export to %s: %zu networks without a position left out", path.c_str(), left);
  return ok;
}

bool saveGpx(const LogSnapshot& entries, const std::string& path, std::string* why) {
  size_t left = 0;
  bool ok = writeStreaming("GPX", path, why, [&](ByteSink& sink) { return writeGpx(entries, sink, &left); });
  if (ok && left) logf("GPX export to %s: %zu networks without a position left out", path.c_str(), left);
  return ok;
}

bool saveWiScanLog(const std::vector<NetworkRecord>& entries, const std::string& path, double now) {
  return writeStreaming("wi-scan", path, nullptr, [&](ByteSink& sink) {
    return writeWiScanLog(entries.size(), [&](size_t i) -> const NetworkRecord& { return entries[i]; }, now, sink);
  });
}

bool saveWiScanLog(const NetworkLog& log, const std::string& path) {
  const double now = currentTime();
  return writeStreaming("wi-scan", path, nullptr, [&](ByteSink& sink) {
    // The count is taken once before writing and at(i) is dereferenced unchecked, so the log must
    // not shrink until this returns.
    return writeWiScanLog(log.size(), [&](size_t i) -> const NetworkRecord& { return *log.at(i); }, now, sink);
  });
}

bool saveWiScanLog(const LogSnapshot& entries, const std::string& path, double now, std::string* why) {
  return writeStreaming("wi-scan", path, why, [&](ByteSink& sink) {
    return writeWiScanLog(entries.size(), [&](size_t i) -> const NetworkRecord& { return entries.at(i); }, now, sink);
  });
}

}  // namespace tw
