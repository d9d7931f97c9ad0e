#include "formats/XmlLog.h"

#include <malloc.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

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
  // The key lines of the thirteen known keys, made once.
  static const auto kKeyLines = [] {
    std::array<std::string, key::comments + 1> lines;
    for (KeyId k = 0; k < lines.size(); ++k) lines[k] = "\t\t<key>" + std::string(keyName(k)) + "</key>\n";
    return lines;
  }();
  out += "\t<dict>\n";
  for (size_t i = 0; i < r.size(); ++i) {
    KeyId k = r.keyAt(i);
    if (k < kKeyLines.size()) {
      out += kKeyLines[k];
    } else {
      out += "\t\t<key>";
      appendText(out, keyName(k));
      out += "</key>\n";
    }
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

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Peak memory of a load per byte of file: 0.66 measured by bench/logfiles
// (log_scale, 100k and 1M records of Tarnwick's shape: the records, the
// index and the buffers of the load); the rest is margin for other shapes.
constexpr double kBytesPerFileByte = 0.9;

// Texts that many records repeat are kept once per load and shared.
bool pooled(KeyId k) {
  return k == key::vendor || k == key::latitude || k == key::longitude || k == key::network || k == key::wep ||
         k == key::comments;
}

class TextPool {
 public:
  // last: the value this key had in the record before (records of one scan
  // cycle share their position texts), tried before the table.
  Value get(std::string_view text, Value& last) {
    if (text.size() <= Value::kInlineText) return Value::string(text);
    if (last.isString() && last.asString() == text) return last;
    auto it = values_.find(text);
    if (it == values_.end()) {
      Value v = Value::string(text);
      it = values_.emplace(v.asString(), v).first;  // the key views the value's own bytes
    }
    last = it->second;
    return last;
  }

 private:
  std::unordered_map<std::string_view, Value> values_;
};

// Builds each dict of the file as a record, handed to Sink::add.
template <class Sink>
struct RecordReader : plist::ArrayOfDictsReader {
  explicit RecordReader(Sink& s) : sink(s) {}
  Sink& sink;
  NetworkRecord current;
  TextPool pool;
  Value last[key::comments + 1];
  size_t skipped = 0;

  void beginDict() override {
    current = NetworkRecord();
    current.reserve(13);
  }
  void entry(std::string_view k, Value&& v) override { current.set(keyId(k), std::move(v)); }
  void stringEntry(std::string_view k, std::string_view text) override {
    KeyId id = keyId(k);
    current.set(id, pooled(id) ? pool.get(text, last[id]) : Value::string(text));
  }
  void endDict() override { sink.add(std::move(current)); }
  void other(Value&&) override { ++skipped; }
};

std::string mib(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

// Refuses a file whose records would not fit in the memory left.
bool fitsInMemory(const std::string& path, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;  // the reader says why
  auto available = availableMemory();
  uint64_t need = memoryNeededFor(static_cast<uint64_t>(st.st_size));
  if (!available || need <= *available) return true;
  *why = "file too large for the memory available (" + std::to_string(st.st_size) + " bytes need about " +
         mib(need) + ", " + mib(*available) + " available)";
  return false;
}

template <class Sink>
bool readInto(const std::string& path, Sink& sink, std::string* error) {
  std::string why;
  RecordReader<Sink> reader(sink);
  bool ok = fitsInMemory(path, &why);
  try {
    ok = ok && plist::readArrayFile(path, reader, &why);
  } catch (const std::bad_alloc&) {
    ok = false;
    why = "out of memory";
  }
  if (!ok) {
    logf("File read %s failed\n", path.c_str());
    logf("%s: %s", path.c_str(), why.c_str());
    if (error) *error = why;
    return false;
  }
  if (reader.skipped != 0)
    logf("%s: skipped %zu array elements that are not dictionaries", path.c_str(), reader.skipped);
  return true;
}

struct VectorSink {
  std::vector<NetworkRecord> records;
  void add(NetworkRecord&& r) { records.push_back(std::move(r)); }
};

struct SharedSink {
  std::vector<RecordPtr> records;
  void add(NetworkRecord&& r) { records.push_back(makeShared(std::move(r))); }
};

}  // namespace

uint64_t memoryNeededFor(uint64_t fileBytes) {
  return static_cast<uint64_t>(static_cast<double>(fileBytes) * kBytesPerFileByte) + 16 * kMiB;
}

std::optional<uint64_t> availableMemory() {
  // TARNWICK_MEMAVAILABLE_BYTES stands in for the kernel's figure, so that
  // tests can make a file too large for memory without filling the disk.
  if (const char* e = std::getenv("TARNWICK_MEMAVAILABLE_BYTES"); e && *e) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(e, e + std::strlen(e), v);
    if (ec == std::errc() && *p == '\0') return v;
  }
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return std::nullopt;
  char line[256];
  std::optional<uint64_t> kb;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long v = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
      kb = v;
      break;
    }
  }
  std::fclose(f);
  if (!kb) return std::nullopt;
  return *kb * 1024;
}

std::optional<std::vector<NetworkRecord>> readXmlLog(const std::string& path, std::string* error) {
  VectorSink sink;
  if (!readInto(path, sink, error)) return std::nullopt;
  return std::move(sink.records);
}

bool openXmlLog(NetworkLog& log, const std::string& path, std::string* error) {
  SharedSink sink;
  if (!readInto(path, sink, error)) return false;
  log.reserve(log.size() + sink.records.size());
  // The records were built long before and the index is large: each merge
  // would wait on a chain of cache misses (the record, its values, its mac
  // text, the index slot). Each link is fetched some records ahead instead.
  const size_t n = sink.records.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + 24 < n) __builtin_prefetch(sink.records[i + 24].get());
    if (i + 16 < n) {
      const NetworkRecord& r = *sink.records[i + 16];
      if (r.size() > 0) __builtin_prefetch(&r.valueAt(0)), __builtin_prefetch(&r.valueAt(r.size() / 2));
    }
    if (i + 8 < n)
      if (const Value* mac = sink.records[i + 8]->get(key::mac); mac && mac->isString())
        __builtin_prefetch(mac->asString().data());
    if (i + 4 < n) log.prefetch(sink.records[i + 4]->text(key::mac));
    mergeLoaded(log, std::move(sink.records[i]));
  }
  bool big = sink.records.size() > 10000;
  sink.records = {};
  // The load's buffers and the pool leave free pages among the records: give them back.
  if (big) ::malloc_trim(0);
  return true;
}

}  // namespace tw
