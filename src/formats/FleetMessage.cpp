/*
 * Writes one scan cycle as a JSON object for the broker and reads such an object back under strict
 * limits. Reading is a single forward pass: a cursor-based JSON reader delivers keys and values,
 * the parser checks each as it arrives, and the first error refuses the whole message, while keys
 * that are not wanted are dropped. Checks that need the complete object, for required fields and
 * the position, wait until its closing brace, so the top-level keys may come in any order. The key
 * budget outlives a message and is locked, so names admitted for one message stay admitted for
 * later ones.
 */
#include "formats/FleetMessage.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/Dates.h"
#include "core/Plausible.h"
#include "core/Utf8.h"
#include "formats/JsonLines.h"

namespace tw {
namespace {

constexpr int kMaxDepth = 8;  // nesting of an extra key's value

// Lower-case digits are refused on purpose: checkKnown promises upper-case pairs, so one address
// has a single spelling.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool validMac(std::string_view s) {
  if (s.size() != 17) return false;
  // Every third character, at indexes 2, 5, 8, 11 and 14, must be a colon; the other twelve must
  // be hex digits, as in "00:0A:95:9D:68:16".
  for (size_t i = 0; i < 17; ++i)
    if (i % 3 == 2 ? s[i] != ':' : !isHex(s[i])) return false;
  return true;
}

bool validKeyName(std::string_view k) {
  if (k.empty() || k.size() > kFleetMaxKeyName) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

// A strict JSON reader over the message: no trailing garbage, UTF-8 only,
// no NUL and no lone surrogates in strings, finite numbers.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  std::string error;

  // Keeps only the first error, since that one has the offset where reading really stopped. It
  // returns false so that callers can write "return fail(...)" in any bool method.
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why) + " at byte " + std::to_string(i_);
    return false;
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Skips white space even when the answer is false, so a following expect() reports the offset of
  // the offending character and not of the blanks before it.
  bool peek(char c) {
    ws();
    return i_ < s_.size() && s_[i_] == c;
  }
  // A mismatch is not an error here and sets no message, which lets loops use eat(',') as their
  // condition; expect() is the variant that fails.
  bool eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
  }
  bool expect(char c) { return eat(c) || fail(std::string("expected '") + c + "'"); }
  bool atEnd() {
    ws();
    return i_ == s_.size();
  }

  // Reads a quoted string and stores its decoded text. On failure `out` may hold the part read so
  // far, so callers must not use it.
  bool string(std::string& out) {
    ws();
    if (i_ >= s_.size() || s_[i_] != '"') return fail("expected a string");
    ++i_;
    out.clear();
    for (;;) {
      if (i_ >= s_.size()) return fail("unterminated string");
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        if (++i_ >= s_.size()) return fail("unterminated string");
        char e = s_[i_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            uint32_t cp = 0;
            if (!hex4(&cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              uint32_t lo = 0;
              if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return fail("lone surrogate");
              i_ += 2;
              if (!hex4(&lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return fail("lone surrogate");
            }
            if (cp == 0) return fail("NUL in a string");
            appendUtf8(out, cp);
            break;
          }
          default:
            return fail("bad escape");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      uint32_t cp;
      // A length of 0 means no valid sequence starts here. Otherwise the bytes are copied
      // unchanged; the decoded code point is not needed.
      size_t n = utf8Sequence(s_, i_, &cp);
      if (!n) return fail("a string that is not UTF-8");
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  // Reads any JSON value, recursing for objects and arrays. The parser starts at depth 1, so eight
  // nested containers are the limit and the eighth must be empty: anything inside it would be at
  // depth 9. The bound keeps input from driving the recursion, and so the stack, arbitrarily deep.
  bool value(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deep");
    ws();
    if (i_ >= s_.size()) return fail("expected a value");
    char c = s_[i_];
    if (c == '"') {
      std::string t;
      if (!string(t)) return false;
      out = Value::string(t);
      return true;
    }
    if (c == '{') {
      ++i_;
      Dict d;
      // The empty object is handled first, so that the loop can demand a key after each comma;
      // "{\"a\":1,}" therefore fails with "expected a string".
      if (!eat('}')) {
        do {
          std::string k;
          Value v;
          if (!string(k) || !expect(':') || !value(v, depth + 1)) return false;
          if (d.size() >= kFleetMaxKeys) return fail("too many keys");
          d.emplace_back(std::move(k), std::move(v));
        } while (eat(','));
        if (!expect('}')) return false;
      }
      out = Value::dict(std::move(d));
      return true;
    }
    if (c == '[') {
      ++i_;
      Array a;
      if (!eat(']')) {
        do {
          Value v;
          if (!value(v, depth + 1)) return false;
          if (a.size() >= kFleetMaxKeys) return fail("array too long");
          a.push_back(std::move(v));
        } while (eat(','));
        if (!expect(']')) return false;
      }
      out = Value::array(std::move(a));
      return true;
    }
    // Only the prefix is compared. In "truex" the word matches and the leftover "x" then fails in
    // the caller, which expects a comma or a closing bracket.
    if (word("true")) return out = Value::boolean(true), true;
    if (word("false")) return out = Value::boolean(false), true;
    if (word("null")) return out = Value(), true;
    return number(out);
  }

  // Checks the JSON grammar by hand first, because from_chars alone would accept forms JSON
  // forbids, such as "01" or "1.". The checked span is then converted.
  bool number(Value& out) {
    size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    size_t digits = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    if (i_ == digits) return fail("expected a value");
    // A single 0 is fine, also in "0.5" or "-0"; "01" and "-01" are not.
    if (s_[digits] == '0' && i_ - digits > 1) return fail("leading zero");
    bool integral = true;
    if (i_ < s_.size() && s_[i_] == '.') {
      integral = false;
      size_t f = ++i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == f) return fail("bad number");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      integral = false;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      size_t e = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      if (i_ == e) return fail("bad number");
    }
    const char* b = s_.data() + start;
    const char* end = s_.data() + i_;
    // Only text without fraction or exponent becomes an Integer, so 50 does but 50.0 is a Real and
    // fails the checks that ask for an Integer. A whole number too big for 64 bits, such as
    // 9223372036854775808, falls through and is read as a Real.
    if (integral) {
      int64_t v;
      auto [p, ec] = std::from_chars(b, end, v);
      if (ec == std::errc() && p == end) return out = Value::integer(v), true;
    }
    double d;
    auto [p, ec] = std::from_chars(b, end, d);
    if (ec != std::errc() || p != end || !std::isfinite(d)) return fail("number out of range");
    out = Value::real(d);
    return true;
  }

 private:
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // Reads exactly four hex digits, in either case, with the cursor just past the "u". Each digit
  // shifts the earlier ones up by four bits: "00e9" gives 0xE9.
  bool hex4(uint32_t* cp) {
    if (i_ + 4 > s_.size()) return fail("bad \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = s_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<uint32_t>(h - 'A' + 10);
      else return fail("bad \\u escape");
    }
    *cp = v;
    return true;
  }

  // A view, not a copy: the message bytes must outlive the reader. The cursor never passes the
  // end, which keeps the substr calls from throwing.
  std::string_view s_;
  size_t i_ = 0;
};

bool isLevelKey(KeyId k) { return k == key::signal || k == key::maxsig || k == key::noise || k == key::channel; }

// The record's own keys must hold what a scan gives them; the error names the key.
std::string checkKnown(KeyId k, Value& v) {
  // The levels and the channel must fit 16 signed bits, -32768 to 32767; a wider number is refused
  // instead of being cut down.
  if (isLevelKey(k)) {
    if (v.type() != Value::Type::Integer || v.asInteger() < INT16_MIN || v.asInteger() > INT16_MAX)
      return "a whole number of 16 bits";
    return {};
  }
  // JSON has no date type, so the text is parsed and the value replaced in place by a real date.
  // This is why the value is passed by non-const reference.
  if (k == key::date) {
    std::optional<double> d = v.isString() ? parseIsoDate(v.asString()) : std::nullopt;
    if (!d) return "a date like 2003-06-14T14:05:00Z";
    v = Value::date(*d);
    return {};
  }
  if (!v.isString()) return "a string";
  if (k == key::mac && !validMac(v.asString())) return "six upper-case hex pairs with colons";
  return {};
}

// One of the thirteen keys of a scanned record (looked up without interning the name).
std::optional<KeyId> recordKey(std::string_view name) {
  // Relies on the ids from signal to comments being consecutive; an id added between them would be
  // accepted here as a record key too.
  for (KeyId k = key::signal; k <= key::comments; ++k)
    if (keyName(k) == name) return k;
  return std::nullopt;
}

// Keys the collector sets from the message's own fields, never from a network's.
bool collectorKey(std::string_view k) {
  // The last two are the names formatFleetMessage adds to each network. Dropping them on reading
  // keeps these derived levels out of the record and from using up the key budget.
  return k == "sensor" || k == "sensortime" || k == "sensorlatitude" || k == "sensorlongitude" ||
         k == "signaldbm" || k == "noisedbm";
}

}  // namespace

bool validSensorId(std::string_view id) {
  if (id.empty() || id.size() > kFleetMaxSensor) return false;
  // The range starts above the space, so blanks are refused too. Bytes from 0x80 up fail whether
  // char is signed (negative) or unsigned (above 0x7E).
  for (char c : id)
    if (c < 0x21 || c > 0x7E || c == '/' || c == '+' || c == '#') return false;
  return true;
}

bool FleetKeyBudget::admit(std::string_view name) {
  // The lock covers both lookup and insertion; otherwise two threads could each see one free place
  // and push the set past its limit.
  std::lock_guard lock(mutex_);
  // Known names are looked up before the limit is tested, so they keep passing once the budget is
  // full.
  if (names_.find(name) != names_.end()) return true;
  if (names_.size() >= limit_) return false;
  names_.emplace(name);
  return true;
}

std::string formatFleetMessage(const FleetMessage& m) {
  std::string out = "{\"tarnwick\":1,\"sensor\":";
  appendJson(out, Value::string(m.sensor));
  out += ",\"time\":";
  appendJson(out, Value::real(m.time));
  out += m.fix ? ",\"fix\":true" : ",\"fix\":false";
  if (m.fix) {
    out += ",\"latitude\":";
    appendJson(out, Value::string(m.latitude));
    out += ",\"longitude\":";
    appendJson(out, Value::string(m.longitude));
  }
  out += ",\"networks\":[";
  for (size_t i = 0; i < m.networks.size(); ++i) {
    if (i) out += ',';
    std::string line = toJson(m.networks[i]);
    // Depends on toJson returning a bare object with the brace as its last character, with no
    // newline after it.
    line.pop_back();  // the closing brace: the dBm levels go in before it
    out += line;
    for (auto [k, name] : {std::pair{key::signal, "signaldbm"}, std::pair{key::noise, "noisedbm"}}) {
      const Value* v = m.networks[i].get(k);
      if (!v || v->type() != Value::Type::Integer || v->asInteger() == 0) continue;  // 0: unknown
      out += m.networks[i].size() ? ",\"" : "\"";
      out += name;
      out += "\":";
      // Levels are stored with an offset of 110: signal 50 is written as -60 and noise 15 as -95.
      out += std::to_string(v->asInteger() - 110);
    }
    out += '}';
  }
  out += "]}";
  return out;
}

FleetParse parseFleetMessage(std::string_view bytes, FleetKeyBudget* budget) {
  FleetParse res;
  // Returns a copy of the result without a message. The count of keys left out so far stays in it.
  auto fail = [&](std::string why) {
    res.message.reset();
    res.error = std::move(why);
    return res;
  };
  // Tested before any reading, so the work done on one message is bounded. Exactly 1048576 bytes
  // still pass.
  if (bytes.size() > kFleetMaxBytes) return fail("larger than 1 MB");
  Reader rd(bytes);
  FleetMessage m;
  bool sawMark = false, sawSensor = false, sawTime = false, sawNetworks = false;
  std::string k, text;
  if (!rd.expect('{')) return fail(rd.error);
  if (!rd.eat('}')) {
    do {
      if (!rd.string(k) || !rd.expect(':')) return fail(rd.error);
      if (k == "networks") {
        if (sawNetworks) return fail("two network lists");
        sawNetworks = true;
        if (!rd.expect('[')) return fail(rd.error);
        // In a do-while, continue jumps to the loop condition, so the comma after the list is
        // still consumed. The same holds for the other continues in these loops. An empty list is
        // valid and counts as present.
        if (rd.eat(']')) continue;
        do {
          if (m.networks.size() >= kFleetMaxNetworks) return fail("more than 10000 networks");
          if (!rd.expect('{')) return fail(rd.error);
          NetworkRecord r;
          size_t keys = 0;
          if (!rd.eat('}')) {
            do {
              std::string name;
              Value v;
              if (!rd.string(name) || !rd.expect(':') || !rd.value(v, 1)) return fail(rd.error);
              // Counts each key read, including those dropped below, so a sender cannot get past
              // the limit with keys that are not kept.
              if (++keys > kFleetMaxKeys) return fail("a network with more than 64 keys");
              if (!validKeyName(name)) return fail("a network key that is no name of ours");
              if (collectorKey(name)) continue;
              KeyId id;
              // Own keys come first and cost no budget. Only an admitted extra name reaches keyId,
              // which interns it for good; a name just tried against the budget must not be
              // interned before that.
              if (std::optional<KeyId> own = recordKey(name)) {
                id = *own;
                if (std::string want = checkKnown(id, v); !want.empty())
                  return fail("network key \"" + name + "\" is not " + want);
              } else if (!budget || !budget->admit(name)) {
                // Counts occurrences, not distinct names: the same refused key in 20 networks adds
                // 20.
                ++res.keysLeftOut;
                continue;
              } else {
                id = keyId(name);
              }
              // Tested after the drops above, so only keys that are kept can clash; a second value
              // would otherwise have to replace the first.
              if (r.get(id)) return fail("network key \"" + name + "\" twice");
              r.set(id, std::move(v));
            } while (rd.eat(','));
            if (!rd.expect('}')) return fail(rd.error);
          }
          if (!r.get(key::mac)) return fail("a network without a mac");
          // Runs once the record is complete. The number in the message starts at 1, since the
          // record is not yet in the list.
          if (std::string why = checkRecord(r); !why.empty())
            return fail("network " + std::to_string(m.networks.size() + 1) + ": " + why);
          m.networks.push_back(std::move(r));
        } while (rd.eat(','));
        if (!rd.expect(']')) return fail(rd.error);
        continue;
      }
      Value v;
      // The value is read before the key is looked at, so even an unknown key must carry
      // well-formed JSON within the depth limit.
      if (!rd.value(v, 1)) return fail(rd.error);
      if (k == "tarnwick") {
        if (v.type() != Value::Type::Integer || v.asInteger() != 1) return fail("not a message of ours (\"tarnwick\":1)");
        sawMark = true;
      } else if (k == "sensor") {
        if (!v.isString() || !validSensorId(v.asString())) return fail("\"sensor\" is not a sensor id");
        m.sensor = std::string(v.asString());
        sawSensor = true;
      } else if (k == "time") {
        // Whole and fractional seconds are both accepted, unlike the mark above, which must be the
        // Integer 1.
        if (!v.isNumber() || v.asNumber() < 0 || v.asNumber() > 253402300799.0) return fail("\"time\" is no time");
        m.time = v.asNumber();
        sawTime = true;
      } else if (k == "fix") {
        if (v.type() != Value::Type::Boolean) return fail("\"fix\" is not true or false");
        m.fix = v.asBoolean();
      } else if (k == "latitude" || k == "longitude") {
        if (!v.isString() || v.asString().size() > 64) return fail("\"" + k + "\" is not a position text");
        (k == "latitude" ? m.latitude : m.longitude) = std::string(v.asString());
      }
      // Other keys are a newer sender's: read past, as the JSON lines' readers do.
    } while (rd.eat(','));
    if (!rd.expect('}')) return fail(rd.error);
  }
  // White space may follow the closing brace, but a second object or any other byte refuses the
  // message.
  if (!rd.atEnd()) return fail("bytes after the message");
  if (!sawMark) return fail("not a message of ours (\"tarnwick\":1)");
  if (!sawSensor) return fail("no \"sensor\"");
  if (!sawTime) return fail("no \"time\"");
  if (!sawNetworks) return fail("no \"networks\"");
  // Done after the loop because "fix" may come after the position. Without a fix, or when the key
  // is absent, any position sent is discarded before it is checked.
  if (!m.fix) m.latitude.clear(), m.longitude.clear();
  for (auto [text, lat] : {std::pair<const std::string&, bool>{m.latitude, true}, {m.longitude, false}})
    if (std::string why = checkPositionText(text, lat); !why.empty()) return fail("the sensor's position: " + why);
  res.message = std::move(m);
  return res;
}

}  // namespace tw
