#include "formats/Plist.h"

#include "core/Utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace tw::plist {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const char kFooter[] = "</plist>\n";

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += kB64[(n >> 6) & 63], out += kB64[n & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kB64[n >> 18], out += kB64[(n >> 12) & 63], out += kB64[(n >> 6) & 63], out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Value> scalarValue(std::string_view name, std::string_view text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Value> {
    if (error && error->empty()) *error = why;
    return std::nullopt;
  };
  if (name == "string") return Value::string(text);
  if (name == "integer") {
    std::string_view t = trim(text);
    int64_t v = 0;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc() && p == t.data() + t.size()) return Value::integer(v);
    // Beyond 64 signed bits: keep the magnitude rather than refuse the file.
    double d = 0;
    auto [p2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (!t.empty() && ec2 == std::errc() && p2 == t.data() + t.size()) return Value::real(d);
    return fail("bad integer");
  }
  if (name == "real") {
    std::string_view t = trim(text);
    double d = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
      if (t == "nan") return Value::real(NAN);
      if (t == "inf" || t == "+infinity") return Value::real(INFINITY);
      if (t == "-inf" || t == "-infinity") return Value::real(-INFINITY);
      return fail("bad real");
    }
    return Value::real(d);
  }
  if (name == "true") return Value::boolean(true);
  if (name == "false") return Value::boolean(false);
  if (name == "date") {
    auto d = parseDate(trim(text));
    if (!d) return fail("bad date");
    return Value::date(*d);
  }
  if (name == "data") {
    auto bytes = base64Decode(text);
    if (!bytes) return fail("bad data");
    return Value::data(*bytes);
  }
  if (error && error->empty()) *error = "unknown element <" + std::string(name) + ">";
  return std::nullopt;
}

bool isScalar(std::string_view name) {
  return name == "string" || name == "integer" || name == "real" || name == "true" || name == "false" ||
         name == "date" || name == "data";
}

namespace {

void tabs(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

}  // namespace

void appendEscaped(std::string& out, std::string_view s) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\t':
        case '\n': out += static_cast<char>(c); break;
        default:
          if (c < 0x20 || c == 0x7F) {
            if (c == 0x7F) out += static_cast<char>(c);  // DEL is a legal XML character
            else out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // XML 1.0 cannot carry U+FFFE and U+FFFF either.
    uint32_t cp = 0;
    size_t len = utf8Sequence(s, i, &cp);
    bool ok = len != 0 && cp != 0xFFFE && cp != 0xFFFF;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      ++i;
    }
  }
}

std::string formatDate(double seconds) {
  double fl = std::floor(seconds);
  if (!std::isfinite(fl) || fl < -62135596800.0 || fl > 253402300799.0) fl = 0;  // years 1..9999
  auto t = static_cast<time_t>(fl);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// Days from 1970-01-01 to y-m-01 of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The strict form, digits where digits belong, read without sscanf and timegm
// (a large log holds one date per entry). Same result as the general path.
std::optional<double> parseDateStrict(std::string_view t) {
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  auto num = [&](size_t at, size_t len, int& out) {
    out = 0;
    for (size_t k = at; k < at + len; ++k) {
      if (t[k] < '0' || t[k] > '9') return false;
      out = out * 10 + (t[k] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, s;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  int64_t days = daysFromCivil(y, mo) + d - 1;
  return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s);
}

}  // namespace

std::optional<double> parseDate(std::string_view t) {
  if (auto fast = parseDateStrict(t)) return fast;
  // YYYY-MM-DDTHH:MM:SSZ, the form every property-list writer uses.
  int y, mo, d, h = 0, mi = 0, s = 0;
  char z = 0;
  std::string buf(t);
  int n = std::sscanf(buf.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z);
  if (n != 7 || z != 'Z' || buf.size() != 20) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<double>(timegm(&tm));
}

void appendValue(std::string& out, const Value& v, int depth) {
  tabs(out, depth);
  switch (v.type()) {
    case Value::Type::None:
      out += "<string></string>\n";  // nothing to say; never break the document
      break;
    case Value::Type::String:
      out += "<string>";
      appendEscaped(out, v.asString());
      out += "</string>\n";
      break;
    case Value::Type::Integer:
      out += "<integer>";
      out += std::to_string(v.asInteger());
      out += "</integer>\n";
      break;
    case Value::Type::Real: {
      char buf[64];
      double d = v.asReal();
      if (std::isnan(d)) {
        out += "<real>nan</real>\n";
      } else if (std::isinf(d)) {
        out += d > 0 ? "<real>+infinity</real>\n" : "<real>-infinity</real>\n";
      } else {
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
        (void)ec;
        out += "<real>";
        out.append(buf, p);
        out += "</real>\n";
      }
      break;
    }
    case Value::Type::Boolean:
      out += v.asBoolean() ? "<true/>\n" : "<false/>\n";
      break;
    case Value::Type::Date:
      out += "<date>" + formatDate(v.asDate()) + "</date>\n";
      break;
    case Value::Type::Data:
      out += "<data>" + base64Encode(v.asData()) + "</data>\n";
      break;
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += "<array/>\n";
        break;
      }
      out += "<array>\n";
      for (const auto& item : v.asArray()) appendValue(out, item, depth + 1);
      tabs(out, depth);
      out += "</array>\n";
      break;
    case Value::Type::Dict:
      if (v.asDict().empty()) {
        out += "<dict/>\n";
        break;
      }
      out += "<dict>\n";
      for (const auto& [k, item] : v.asDict()) {
        tabs(out, depth + 1);
        out += "<key>";
        appendEscaped(out, k);
        out += "</key>\n";
        appendValue(out, item, depth + 1);
      }
      tabs(out, depth);
      out += "</dict>\n";
      break;
  }
}

std::string serialize(const Value& root) {
  std::string out = kHeader;
  appendValue(out, root, 0);
  out += kFooter;
  return out;
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool AtomicFile::open(std::string* error) {
  temp_ = path_ + ".XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    if (error) *error = std::string("cannot create ") + temp_ + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  // Keep the mode an earlier file had; a new one gets the usual 0644 under the umask.
  struct stat st {};
  mode_t mode = 0644;
  if (::stat(path_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  ::fchmod(fd_, mode);
  return true;
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  // Start writing back what is there, so that the flush at commit has little
  // left to wait for: a large log is then formatted while the disk writes.
  if (written_ - flushed_ >= (uint64_t{8} << 20)) {
    ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return true;
}

bool AtomicFile::commit(std::string* error) {
  if (fd_ < 0 || failed_) {
    if (error) *error = "write failed";
    return false;
  }
  bool ok = ::fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (!ok || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  committed_ = true;
  // The rename itself must reach the disk too.
  std::string dir = path_.substr(0, path_.find_last_of('/') == std::string::npos ? 0 : path_.find_last_of('/'));
  if (dir.empty()) dir = path_.front() == '/' ? "/" : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

int removeStaleTemporaries(const std::string& path, double maxAgeSeconds) {
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  const time_t now = ::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    std::string full = dir + "/" + std::string(name);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (static_cast<double>(now - st.st_mtime) < maxAgeSeconds) continue;
    if (::unlink(full.c_str()) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

bool writeFileAtomic(const std::string& path, std::string_view contents, std::string* error) {
  AtomicFile f(path);
  if (!f.open(error)) return false;
  if (!f.write(contents)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return f.commit(error);
}

}  // namespace tw::plist
