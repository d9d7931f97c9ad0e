#include "platform/files/ImportFile.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/Log.h"
#include "core/Plausible.h"
#include "platform/files/LogFile.h"

namespace tw {

namespace {

const KeyId kFirstSeen = keyId("firstseen");

// Entries with values no network can have, as the readers' threads met them.
// Only ever rises: a read that sees it unchanged had none, and only one that
// sees it moved (by its own entries or another file's) looks for them again.
std::atomic<uint64_t> implausibleSeen{0};

// Only entries with a BSSID are networks; the rest would be saved back as
// empty rows. A network without a first-seen date takes its `date`. One with
// values no network can have is kept here, to be named as broken after.
bool keepNetwork(NetworkRecord& r) {
  const Value* mac = r.get(key::mac);
  if (!mac || !mac->isString() || !isBssid(mac->asString())) return false;
  if (!checkRecord(r).empty()) implausibleSeen.fetch_add(1, std::memory_order_relaxed);
  if (!r.get(kFirstSeen))
    if (const Value* d = r.get(key::date); d && d->isDate()) r.set(kFirstSeen, *d);
  return true;
}

}  // namespace

std::optional<ImportResult> readAnyLog(const std::string& path, std::string* error, bool emptyIsALog) {
  auto fail = [&](const std::string& why) -> std::optional<ImportResult> {
    logf("File read %s failed\n", path.c_str());
    logf("%s: %s", path.c_str(), why.c_str());
    if (error) *error = why;
    return std::nullopt;
  };
  // Only a regular file is looked into here; the log reader refuses the rest
  // (folders, pipes, devices) with its own reasons, and without blocking.
  struct stat st {};
  const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::ifstream in;
  if (regular) in.open(path, std::ios::binary);
  if (regular && !in) return fail(std::string("cannot open the file: ") + std::strerror(errno));
  char head[512];
  std::string_view start;
  if (regular) {
    in.read(head, sizeof head);
    start = std::string_view(head, static_cast<size_t>(in.gcount()));
  }
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);
  std::string_view lead = start;
  while (!lead.empty() && (lead.front() == ' ' || lead.front() == '\t' || lead.front() == '\r' || lead.front() == '\n'))
    lead.remove_prefix(1);
  std::optional<ImportResult> got;
  std::string why;
  if (!regular || lead.substr(0, 1) == "<") {
    in.close();
    // The log's own reader streams it: a large log is never read in whole
    // first, and the records are tested and shared on the threads that read.
    size_t dropped = 0;
    const uint64_t seenBefore = implausibleSeen.load();
    auto read = readSharedXmlLog(path, keepNetwork, &dropped, &why);
    if (!read) {
      if (error) *error = why;
      return std::nullopt;
    }
    got.emplace();
    got->format = "property-list log";
    got->records = std::move(*read);
    got->skipped = dropped;
    // An entry holding what no network can (an older version stored any
    // text) is broken and left out; everything Tarnwick writes passes.
    if (implausibleSeen.load() != seenBefore) {
      size_t kept = 0;
      for (RecordPtr& r : got->records) {
        if (std::string bad = checkRecord(*r); !bad.empty()) {
          got->problems.push_back(path + ": the entry of " + std::string(r->text(key::mac)) + ": " + bad);
          continue;
        }
        if (&got->records[kept] != &r) got->records[kept] = std::move(r);
        ++kept;
      }
      got->records.resize(kept);
    }
  } else {
    const bool wigle = lead.rfind("WigleWifi-", 0) == 0 || lead.rfind("MAC,", 0) == 0;
    const bool wiscan = lead.rfind("#", 0) == 0;
    if (!wigle && !wiscan)
      return fail("not a log Tarnwick can open (a property-list log, a WiGLE CSV or a wi-scan summary)");
    // The text is held whole while it is parsed, and its records after: about three times its size.
    const uint64_t need = static_cast<uint64_t>(st.st_size) * 3;
    if (auto avail = availableMemory(); avail && need > *avail)
      return fail("file too large for the memory available (" + std::to_string(st.st_size) + " bytes need about " +
                  std::to_string(need >> 20) + " MiB, " + std::to_string(*avail >> 20) + " MiB available)");
    in.clear();  // the look at the head may have met the end
    in.seekg(0);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("cannot read the file");
    got = wigle ? parseWigleCsv(bytes, path, &why) : parseWiScan(bytes, path, &why);
    if (!got) return fail(why);
    size_t kept = 0;
    for (RecordPtr& r : got->records) {
      if (!keepNetwork(*r)) {
        ++got->skipped;
        continue;
      }
      if (&got->records[kept] != &r) got->records[kept] = std::move(r);
      ++kept;
    }
    got->records.resize(kept);
  }
  for (auto& p : got->problems) logf("%s", p.c_str());
  if (got->records.empty() && !(emptyIsALog && got->problems.empty())) {
    std::string why2 = "no network in it (" + std::to_string(got->skipped) + " entries that are not Wi-Fi networks";
    if (!got->problems.empty()) why2 += ", " + std::to_string(got->problems.size()) + " broken lines";
    return fail(why2 + ")");
  }
  return got;
}

}  // namespace tw
