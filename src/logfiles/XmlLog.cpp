/*
 * Writes network records as an XML property list, one dictionary per record inside an array, and
 * reads such lists back. Both save functions go through writeLog, which gathers text in a buffer,
 * hands it to a plist::AtomicFile in pieces and commits only when every write has worked. Reading
 * collects all records in a vector first, so openXmlLog merges nothing into the log when the file
 * cannot be read to its end.
 */
#include "logfiles/XmlLog.h"

#include "logfiles/Plist.h"
#include "platform/Log.h"

namespace tw {
namespace {

// Bytes gathered before each write: large enough for few system calls,
// small enough that a 100k log is never held as one text.
constexpr size_t kChunkBytes = size_t{1} << 20;

void appendRecord(std::string& out, const NetworkRecord& r) {
  if (r.size() == 0) {
    out += "\t<dict/>\n";
    return;
  }
  out += "\t<dict>\n";
  for (size_t i = 0; i < r.size(); ++i) {
    out += "\t\t<key>";
    plist::appendEscaped(out, keyName(r.keyAt(i)));
    out += "</key>\n";
    plist::appendValue(out, r.valueAt(i), 2);
  }
  out += "\t</dict>\n";
}

template <class RecordAt>
bool writeLog(const std::string& path, size_t count, RecordAt recordAt) {
  plist::AtomicFile file(path);
  std::string error;
  bool ok = file.open(&error);
  if (ok) {
    std::string buf;
    // A record is appended whole before the size is tested, so the text can pass one chunk by the
    // length of that record; the extra 64 KB is room for this.
    buf.reserve(kChunkBytes + 64 * 1024);
    buf += plist::kHeader;
    // An empty log is one self-closed array, so the closing tag further down depends on the same
    // test of count.
    buf += count == 0 ? "<array/>\n" : "<array>\n";
    for (size_t i = 0; ok && i < count; ++i) {
      appendRecord(buf, recordAt(i));
      if (buf.size() >= kChunkBytes) {
        ok = file.write(buf);
        buf.clear();
      }
    }
    if (count != 0) buf += "</array>\n";
    buf += plist::kFooter;
    ok = ok && file.write(buf);
    // Inside this block only a failed write has cleared ok so far; commit fills in its own reason.
    if (!ok) error = "cannot write the temporary file";
    ok = ok && file.commit(&error);
  }
  if (!ok) {
    logf("saving %s: %s", path.c_str(), error.c_str());
    logLine("write array failed\n");
  }
  return ok;
}

}  // namespace

bool saveXmlLog(const std::vector<NetworkRecord>& entries, const std::string& path) {
  return writeLog(path, entries.size(), [&](size_t i) -> const NetworkRecord& { return entries[i]; });
}

bool saveXmlLog(const NetworkLog& log, const std::string& path) {
  return writeLog(path, log.size(), [&](size_t i) -> const NetworkRecord& { return *log.at(i); });
}

std::optional<std::vector<NetworkRecord>> readXmlLog(const std::string& path) {
  std::vector<NetworkRecord> records;
  size_t skipped = 0;
  std::string error;
  bool ok = plist::readArrayFile(
      path,
      [&](Value&& v) {
        // An element of another type is counted and passed over; it does not fail the read.
        if (!v.isDict()) {
          ++skipped;
          return;
        }
        NetworkRecord r;
        r.reserve(v.asDict().size());
        for (const auto& [k, item] : v.asDict()) r.set(keyId(k), item);
        records.push_back(std::move(r));
      },
      &error);
  if (!ok) {
    logf("File read %s failed\n", path.c_str());
    logf("%s: %s", path.c_str(), error.c_str());
    return std::nullopt;
  }
  if (skipped != 0) logf("%s: skipped %zu array elements that are not dictionaries", path.c_str(), skipped);
  return records;
}

bool openXmlLog(NetworkLog& log, const std::string& path) {
  auto records = readXmlLog(path);
  if (!records) return false;
  for (auto& r : *records) mergeLoaded(log, makeShared(std::move(r)));
  return true;
}

}  // namespace tw
