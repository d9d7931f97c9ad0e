#include "formats/XmlLog.h"

#include <charconv>
#include <cmath>

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "formats/Plist.h"

namespace tw {
namespace {

// Bytes gathered before each write: large enough for few system calls,
// small enough that a 100k log is never held as one text.
constexpr size_t kChunkBytes = size_t{1} << 20;

// Text with nothing to escape goes out in one piece; anything else through
// the full escaper.
void appendText(std::string& out, std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == '>') {
      plist::appendEscaped(out, text);
      return;
    }
  }
  out += text;
}

void appendTwo(std::string& out, unsigned n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

// The value lines of the common types without temporaries; the same text
// plist::appendValue writes, which handles everything else.
void appendItem(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::String:
      out += "\t\t<string>";
      appendText(out, v.asString());
      out += "</string>\n";
      return;
    case Value::Type::Integer: {
      char buf[24];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.asInteger());
      (void)ec;
      out += "\t\t<integer>";
      out.append(buf, p);
      out += "</integer>\n";
      return;
    }
    case Value::Type::Date: {
      double fl = std::floor(v.asDate());
      if (!(fl >= 0 && fl <= 253402300799.0)) break;  // before 1970 or odd: the general writer
      auto secs = static_cast<int64_t>(fl);
      int64_t z = secs / 86400 + 719468;  // civil from days, years 1970..9999
      int64_t era = z / 146097, doe = z - era * 146097;
      int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
      auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
      auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
      auto y = static_cast<unsigned>(yoe + era * 400 + (m <= 2));
      auto sod = static_cast<unsigned>(secs % 86400);
      out += "\t\t<date>";
      appendTwo(out, y / 100);
      appendTwo(out, y % 100);
      out += '-';
      appendTwo(out, m);
      out += '-';
      appendTwo(out, d);
      out += 'T';
      appendTwo(out, sod / 3600);
      out += ':';
      appendTwo(out, sod / 60 % 60);
      out += ':';
      appendTwo(out, sod % 60);
      out += "Z</date>\n";
      return;
    }
    default:
      break;
  }
  plist::appendValue(out, v, 2);
}

void appendRecord(std::string& out, const NetworkRecord& r) {
  if (r.size() == 0) {
    out += "\t<dict/>\n";
    return;
  }
  out += "\t<dict>\n";
  for (size_t i = 0; i < r.size(); ++i) {
    out += "\t\t<key>";
    appendText(out, keyName(r.keyAt(i)));
    out += "</key>\n";
    appendItem(out, r.valueAt(i));
  }
  out += "\t</dict>\n";
}

template <class RecordAt>
bool writeLog(const std::string& path, size_t count, RecordAt recordAt, std::string* why = nullptr) {
  AtomicFile file(path);
  std::string error;
  bool ok = file.open(&error);
  if (ok) {
    std::string buf;
    buf.reserve(kChunkBytes + 64 * 1024);
    buf += plist::kHeader;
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
    if (!ok) error = "cannot write the temporary file";
    ok = ok && file.commit(&error);
  }
  if (!ok) {
    logf("saving %s: %s", path.c_str(), error.c_str());
    logLine("write array failed\n");
    if (why) *why = error;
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

bool saveXmlLog(const LogSnapshot& entries, const std::string& path, std::string* why) {
  return writeLog(path, entries.size(), [&](size_t i) -> const NetworkRecord& { return entries.at(i); }, why);
}

namespace {

struct RecordReader : plist::ArrayOfDictsReader {
  std::vector<NetworkRecord> records;
  size_t skipped = 0;
  void beginDict() override {
    records.emplace_back();
    records.back().reserve(13);
  }
  void entry(std::string_view k, Value&& v) override { records.back().set(keyId(k), std::move(v)); }
  void endDict() override {}
  void other(Value&&) override { ++skipped; }
};

}  // namespace

std::optional<std::vector<NetworkRecord>> readXmlLog(const std::string& path) {
  RecordReader reader;
  std::string error;
  if (!plist::readArrayFile(path, reader, &error)) {
    logf("File read %s failed\n", path.c_str());
    logf("%s: %s", path.c_str(), error.c_str());
    return std::nullopt;
  }
  if (reader.skipped != 0)
    logf("%s: skipped %zu array elements that are not dictionaries", path.c_str(), reader.skipped);
  return std::move(reader.records);
}

bool openXmlLog(NetworkLog& log, const std::string& path) {
  auto records = readXmlLog(path);
  if (!records) return false;
  for (auto& r : *records) mergeLoaded(log, makeShared(std::move(r)));
  return true;
}

}  // namespace tw
