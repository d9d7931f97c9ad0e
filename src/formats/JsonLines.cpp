#include "formats/JsonLines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Dates.h"
#include "core/Geo.h"
#include "core/Utf8.h"
#include "formats/TextOut.h"

namespace tw {
namespace {

// Bytes that go into a JSON string as they are.
constexpr const auto& kPlain = textout::kPlainBytes<'"', '\\'>;

// Alternates between two steps: a run of plain bytes is appended in one go, then the single byte
// or UTF-8 sequence that stopped the run is handled by itself. Empty text gives just the two
// quotes.
void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
    if (run != i) {
      out.append(s.data() + i, run - i);
      i = run;
      if (i == s.size()) break;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
          static const char hex[] = "0123456789abcdef";
          const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(esc, sizeof esc);
        }
      }
      ++i;
      continue;
    }
    // Copy well-formed UTF-8; anything else becomes U+FFFD so the line stays valid.
    uint32_t cp;
    if (size_t len = utf8Sequence(s, i, &cp)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One byte is skipped, so decoding starts again at the very next byte and good text after a
      // bad byte is kept.
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
}

void appendInteger(std::string& out, int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and its error code needs no look.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void appendDate(std::string& out, double seconds) {
  // One thread's records share their days: the day's text is kept.
  thread_local textout::DateText dates;
  // Two bytes more than the date, for the quotes. The date goes in at buf + 1; when put refuses
  // the seconds, buf is dropped and the text of isoDateText is used.
  char buf[textout::DateText::kSize + 2];
  if (!dates.put(buf + 1, seconds)) {
    appendJsonString(out, isoDateText(seconds));
    return;
  }
  buf[0] = buf[sizeof buf - 1] = '"';
  out.append(buf, sizeof buf);
}

// No byte needs escaping.
bool plain(std::string_view text) { return textout::plainText<'"', '\\'>(text); }

// "name": of a key, padded so that it is copied whole in one fixed-size move.
struct QuotedKey {
  // Quotes and colon count too, so a name of up to 29 bytes that need no escaping fits.
  static constexpr size_t kRoom = 32;
  char text[kRoom] = {};
  uint8_t size = 0;  // 0: not made yet
  bool fits = false;
};

// Keys with an id below this have their quoted names made once per thread.
constexpr KeyId kCachedKeys = 4096;

// Made when a thread first meets the key: ids stay what they are.
[[gnu::noinline]] const QuotedKey& makeQuotedKey(std::vector<QuotedKey>& keys, KeyId id) {
  thread_local QuotedKey uncached;
  if (id < kCachedKeys && id >= keys.size()) keys.resize(id + 1u);
  QuotedKey& k = id < kCachedKeys ? keys[id] : uncached;
  std::string q;
  appendJsonString(q, keyName(id));
  q += ':';
  k.fits = q.size() <= QuotedKey::kRoom;
  if (k.fits) std::memcpy(k.text, q.data(), q.size());
  k.size = static_cast<uint8_t>(k.fits ? q.size() : 1);
  return k;
}

// The usual case is one bounds check and one load; a key this thread has not met goes to
// makeQuotedKey.
inline const QuotedKey& quotedKey(std::vector<QuotedKey>& keys, KeyId id) {
  if (id < keys.size() && keys[id].size != 0) [[likely]]
    return keys[id];
  return makeQuotedKey(keys, id);
}

// Any record, a value at a time.
void appendEach(std::string& out, const NetworkRecord& r) {
  out += '{';
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, keyName(r.keyAt(i)));
    out += ':';
    appendJson(out, r.valueAt(i));
  }
  out += '}';
}

}  // namespace

void appendJson(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::None:
      out += "null";
      break;
    case Value::Type::String:
      appendJsonString(out, v.asString());
      break;
    case Value::Type::Coordinate: {
      char buf[kCoordinateText];
      appendJsonString(out, std::string_view(buf, static_cast<size_t>(putCoordinate(buf, v) - buf)));
      break;
    }
    case Value::Type::Integer:
      appendInteger(out, v.asInteger());
      break;
    case Value::Type::Real: {
      double d = v.asReal();
      if (!std::isfinite(d)) {
        out += "null";
        break;
      }
      char buf[64];
      auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
      (void)ec;
      out.append(buf, p);
      // "-0" reads back as the whole number 0: the sign would be lost.
      if (d == 0 && std::signbit(d)) out += ".0";
      break;
    }
    case Value::Type::Boolean:
      out += v.asBoolean() ? "true" : "false";
      break;
    case Value::Type::Date:
      appendDate(out, v.asDate());
      break;
    case Value::Type::Data: {
      // Bytes as the hex digits, so nothing needs escaping.
      // Written where they go: a large value costs its text once.
      static const char hex[] = "0123456789abcdef";
      const std::string_view bytes = v.asData();
      const size_t at = out.size();
      // Room for the rest of the line too: growing past it would copy the text.
      if (bytes.size() > 4096) out.reserve(at + 2 * bytes.size() + 4096);
      out.resize(at + 2 * bytes.size() + 2);
      char* p = out.data() + at;
      *p++ = '"';
      for (unsigned char c : bytes) *p++ = hex[c >> 4], *p++ = hex[c & 15];
      *p = '"';
      break;
    }
    case Value::Type::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.asArray()) {
        if (!first) out += ',';
        first = false;
        appendJson(out, item);
      }
      out += ']';
      break;
    }
    case Value::Type::Dict: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.asDict()) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, k);
        out += ':';
        appendJson(out, item);
      }
      out += '}';
      break;
    }
  }
}

// Records of texts, integers, booleans and dates, as scans and files make
// them, are written through a cursor into room made once; any other record
// takes the general path, with the same text.
void appendJson(std::string& out, const NetworkRecord& r) {
  thread_local std::vector<QuotedKey> keys;
  constexpr size_t kEscapeGrowth = 6;  // "\u001b", "\ufffd" for one byte
  size_t room = 2;
  for (size_t i = 0; i < r.size(); ++i) {
    KeyId k = r.keyAt(i);
    if (!quotedKey(keys, k).fits) return appendEach(out, r);
    const Value& v = r.valueAt(i);
    switch (v.type()) {
      case Value::Type::String: room += 1 + QuotedKey::kRoom + 2 + kEscapeGrowth * v.asString().size(); break;
      case Value::Type::Coordinate: room += 1 + QuotedKey::kRoom + 2 + kCoordinateText; break;
      case Value::Type::Integer:
      case Value::Type::Boolean:
      case Value::Type::Date: room += 1 + QuotedKey::kRoom + 24; break;
      default: return appendEach(out, r);
    }
  }
  thread_local textout::DateText dates;
  thread_local std::string scratch;
  const size_t at = out.size();
  out.resize(at + room);
  char* p = out.data() + at;
  *p++ = '{';
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) *p++ = ',';
    const QuotedKey& key = quotedKey(keys, r.keyAt(i));
    std::memcpy(p, key.text, QuotedKey::kRoom);
    p += key.size;
    const Value& v = r.valueAt(i);
    switch (v.type()) {
      case Value::Type::String: {
        std::string_view text = v.asString();
        if (plain(text)) {
          *p++ = '"';
          p = textout::put(p, text);
          *p++ = '"';
        } else {
          scratch.clear();
          appendJsonString(scratch, text);
          p = textout::put(p, scratch);
        }
        break;
      }
      case Value::Type::Coordinate:
        *p++ = '"';
        p = putCoordinate(p, v);
        *p++ = '"';
        break;
      case Value::Type::Integer:
        p = std::to_chars(p, p + 24, v.asInteger()).ptr;
        break;
      case Value::Type::Boolean:
        p = textout::put(p, v.asBoolean() ? "true" : "false");
        break;
      default:  // a date
        if (dates.put(p + 1, v.asDate())) {
          p[0] = p[textout::DateText::kSize + 1] = '"';
          p += textout::DateText::kSize + 2;
        } else {
          scratch.clear();
          appendJsonString(scratch, isoDateText(v.asDate()));
          p = textout::put(p, scratch);
        }
    }
  }
  *p++ = '}';
  out.resize(static_cast<size_t>(p - out.data()));
}

void appendJson(std::string& out, const NetworkRecord& r, JsonFlush flush, void* context) {
  constexpr size_t kPiece = 64 * 1024;
  bool large = false;
  for (size_t i = 0; i < r.size() && !large; ++i) large = r.valueAt(i).asData().size() > kPiece;
  if (!large) return appendJson(out, r);
  out += '{';
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, keyName(r.keyAt(i)));
    out += ':';
    const Value& v = r.valueAt(i);
    if (v.asData().size() <= kPiece) {
      appendJson(out, v);
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    const std::string_view bytes = v.asData();
    out += '"';
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      flush(context, out);
      const std::string_view piece = bytes.substr(at, kPiece);
      out.resize(2 * piece.size());
      char* p = out.data();
      for (unsigned char c : piece) *p++ = hex[c >> 4], *p++ = hex[c & 15];
    }
    out += '"';
  }
  out += '}';
}

std::string toJson(const NetworkRecord& r) {
  std::string out;
  appendJson(out, r);
  return out;
}

}  // namespace tw
