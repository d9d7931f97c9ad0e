/*
 * Converts values to and from their property list XML. Reading and writing are separate paths: one
 * takes a leaf element's name and text and builds a value, the other walks a value recursively and
 * appends indented elements to a string the caller owns. Base64 serves both, with the decoder
 * keeping its state between calls so that text may arrive in pieces. The spellings written for
 * numbers, dates and infinities have to stay ones that the reading path accepts.
 */
#include "formats/Plist.h"

#include "core/Dates.h"
#include "core/Geo.h"
#include "core/Utf8.h"


#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tw::plist {

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
const char kFooter[] = "</plist>\n";

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A digit's value is its index in kB64, so the two must stay in step. Padding counts as skipped,
// like blanks: it adds no bits, and feed tells where the data ends from the digits alone.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return -1;  // skipped
  return -2;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Rounds up to whole groups of four characters: 3 bytes give 5 / 3 * 4 = 4, 4 bytes give 6 / 3 * 4
// = 8, none give 0.
size_t base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Returns the position after the last character written, so pieces can be chained. The uint8_t
// casts matter: a negative char would spread sign bits over its neighbours in n.
char* base64Put(char* out, std::string_view in) {
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out[0] = kB64[n >> 18], out[1] = kB64[(n >> 12) & 63], out[2] = kB64[(n >> 6) & 63], out[3] = kB64[n & 63];
    out += 4;
  }
  // One or two bytes may be left, padded to a full group. For "M", n is 0x4D0000, whose top two
  // groups are 19 and 16, giving "TQ==".
  if (i + 1 == in.size()) {
    uint32_t n = uint8_t(in[i]) << 16;
    out[0] = kB64[n >> 18], out[1] = kB64[(n >> 12) & 63], out[2] = '=', out[3] = '=';
    out += 4;
  } else if (i + 2 == in.size()) {
    uint32_t n = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out[0] = kB64[n >> 18], out[1] = kB64[(n >> 12) & 63], out[2] = kB64[(n >> 6) & 63], out[3] = '=';
    out += 4;
  }
  return out;
}

// Gathers six bits per digit and writes a byte once eight are there. "TQ==" gives 12 bits: the
// upper eight are 77, "M", and the four left over are never written. Text may be cut between any
// two characters, since acc_ and bits_ carry the rest to the next call.
bool DataDecoder::feed(std::string_view in) {
  // At most three bytes for every four digits, and the bits carried in.
  char* p = out_.room(in.size() / 4 * 3 + 3);
  if (!p) {
    error_ = "data too large";
    return false;
  }
  char* const start = p;
  uint32_t acc = acc_;
  int bits = bits_;
  for (char c : in) {
    int v = base64Digit(c);
    if (v < 0) {
      if (v == -1) continue;
      // The bytes decoded before the bad character are still counted in out_, while error_ keeps
      // its initial "bad data".
      out_.added(static_cast<size_t>(p - start));
      return false;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *p++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  acc_ = acc & 0xFF;  // no more than the bits still owed
  bits_ = bits;
  out_.added(static_cast<size_t>(p - start));
  return true;
}

// The text of a string is kept exactly, while numbers and dates are trimmed first. A reason is
// stored only if error is still empty, so the first one stands.
std::optional<Value> scalarValue(std::string_view name, std::string_view text, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Value> {
    if (error && error->empty()) *error = why;
    return std::nullopt;
  };
  if (name == "string") return Value::string(text);
  if (name == "integer") {
    std::string_view t = trim(text);
    int64_t v = 0;
    // from_chars accepts no leading plus sign.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc() && p == t.data() + t.size()) return Value::integer(v);
    // Beyond 64 signed bits: keep the magnitude rather than refuse the file.
    double d = 0;
    // 9223372036854775808, one past the largest int64_t, fails above and becomes a Real here.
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
      // "+infinity" is what appendValue writes, and from_chars refuses it because of the plus
      // sign.
      if (t == "inf" || t == "+infinity") return Value::real(INFINITY);
      if (t == "-inf" || t == "-infinity") return Value::real(-INFINITY);
      return fail("bad real");
    }
    return Value::real(d);
  }
  if (name == "true") return Value::boolean(true);
  if (name == "false") return Value::boolean(false);
  if (name == "date") {
    auto d = parseIsoDate(trim(text));
    if (!d) return fail("bad date");
    return Value::date(*d);
  }
  if (name == "data") {
    DataDecoder d;
    if (!d.feed(text)) return fail(d.error());
    return d.take();
  }
  if (error && error->empty()) *error = "unknown element <" + std::string(name) + ">";
  return std::nullopt;
}

// Must name the same elements as scalarValue: the reader asks here first and rejects other names
// as unknown.
bool isScalar(std::string_view name) {
  return name == "string" || name == "integer" || name == "real" || name == "true" || name == "false" ||
         name == "date" || name == "data";
}

namespace {

// depth must not be negative, as the cast would make it a huge count.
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
        // XML parsers turn a literal carriage return into a line feed; the character reference
        // survives reading.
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
      // Steps over one byte only, so a valid character right after a broken sequence is not lost.
      ++i;
    }
  }
}

// Writes the indent, the element and a newline, so calls can follow one another directly. A
// Coordinate is written as a string element and therefore reads back as a String.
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
    case Value::Type::Coordinate: {
      char buf[kCoordinateText];
      out += "<string>";
      out.append(buf, putCoordinate(buf, v));
      out += "</string>\n";
      break;
    }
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
        // Gives the shortest text that reads back as the same double, at most 24 characters, so
        // buf cannot run out and ec needs no check.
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
      out += "<date>" + isoDateText(v.asDate()) + "</date>\n";
      break;
    case Value::Type::Data: {
      std::string_view bytes = v.asData();
      out += "<data>";
      size_t at = out.size();
      // Grows out by the exact encoded size and encodes in place, which avoids a second copy of a
      // large value's text.
      out.resize(at + base64Size(bytes.size()));
      base64Put(out.data() + at, bytes);
      out += "</data>\n";
      break;
    }
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += "<array/>\n";
        break;
      }
      out += "<array>\n";
      // In a root array this puts each dict after a newline and one tab, the pattern
      // arrayPartStarts prefers when it splits a document.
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

// Holds the whole document in memory; the root stands at depth 0, without indent.
std::string serialize(const Value& root) {
  std::string out = kHeader;
  appendValue(out, root, 0);
  out += kFooter;
  return out;
}

}  // namespace tw::plist
