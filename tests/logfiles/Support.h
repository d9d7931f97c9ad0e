/*
 * Captures what the code under test logs, moves whole files in and out of strings, and builds and
 * lists records in short form. `rec` is the base of the builders: `S`, `I` and `D` make its
 * values, and `scanned` uses them to fill in a complete record. A LogCapture listens from its
 * construction to its destruction, so it has to be in scope before the call whose lines are
 * wanted.
 */
#pragma once
// Helpers shared by the log-file suites: a scratch folder, captured log
// lines, file text and compact record builders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "core/Log.h"
#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"

namespace tw {

// Readable failure messages for records.
inline void PrintTo(const NetworkRecord& r, std::ostream* os) {
  *os << "{";
  for (size_t i = 0; i < r.size(); ++i) {
    const Value& v = r.valueAt(i);
    *os << (i ? ", " : "") << keyName(r.keyAt(i)) << "=";
    if (v.isString()) *os << '"' << v.asString() << '"';
    else if (v.isInteger()) *os << v.asInteger();
    else if (v.isDate()) *os << "date " << static_cast<int64_t>(v.asDate());
    else *os << "<type " << static_cast<int>(v.type()) << ">";
  }
  *os << "}";
}

}  // namespace tw

namespace tw::test {

// Captures do not nest: the destructor installs an empty sink, not the one before it, so an outer
// capture hears nothing more once an inner one ends. The sink holds `this`, so the object must
// stay where it was built.
class LogCapture {
 public:
  LogCapture() {
    setLogSink([this](std::string_view m) { lines.emplace_back(m); });
  }
  ~LogCapture() { setLogSink({}); }
  bool has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto& l : lines) s += "[" + l + "]";
    return s;
  }
  std::vector<std::string> lines;
};

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Names come in the order `ls` sorts them, dot files included, so a hidden leftover shows up in a
// comparison. The path is put in single quotes and must not contain one.
inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::string cmd = "ls -A '" + dir + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return names;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string n(buf);
    if (!n.empty() && n.back() == '\n') n.pop_back();
    names.push_back(n);
  }
  ::pclose(p);
  return names;
}

using Field = std::pair<const char*, Value>;

// Fields are set in the order given, which the tests of written files rely on for the order of
// keys.
inline NetworkRecord rec(std::initializer_list<Field> fields) {
  NetworkRecord r;
  for (const auto& [k, v] : fields) r.set(k, v);
  return r;
}

inline Value S(std::string_view s) { return Value::string(s); }
inline Value I(int64_t i) { return Value::integer(i); }
inline Value D(double t) { return Value::date(t); }

// A record as a scan builds it, all thirteen keys.
inline NetworkRecord scanned(const std::string& mac, const std::string& ssid, int sig, int noise, double date,
                             const std::string& comment = "") {
  return rec({{"signal", I(sig)}, {"maxsig", I(sig)}, {"noise", I(noise)}, {"network", S("Managed")},
              {"channel", I(6)}, {"mac", S(mac)}, {"date", D(date)}, {"wep", S("No")},
              {"vendor", S("unknown")}, {"ssid", S(ssid)}, {"latitude", S("N 0.000000")},
              {"longitude", S("E 0.000000")}, {"comments", S(comment)}});
}

inline std::vector<NetworkRecord> entries(const NetworkLog& log) {
  std::vector<NetworkRecord> out;
  for (size_t i = 0; i < log.size(); ++i) out.push_back(*log.at(i));
  return out;
}

inline std::vector<std::string> macs(const NetworkLog& log) {
  std::vector<std::string> out;
  for (size_t i = 0; i < log.size(); ++i) out.emplace_back(log.at(i)->text(key::mac));
  return out;
}

inline bool haveCommand(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Output of a command line built only from our own scratch paths.
inline std::pair<int, std::string> run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe has been read to its end by now, so the command cannot be stuck on a full pipe while
  // pclose waits for it.
  int rc = ::pclose(p);
  return {WEXITSTATUS(rc), out};
}

}  // namespace tw::test
