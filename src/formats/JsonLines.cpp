#include "formats/JsonLines.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/Dates.h"
#include "core/Utf8.h"

namespace tw {
namespace {

void appendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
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
      out += "\\ufffd";
      ++i;
    }
  }
  out += '"';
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
    case Value::Type::Integer:
      out += std::to_string(v.asInteger());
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
      break;
    }
    case Value::Type::Boolean:
      out += v.asBoolean() ? "true" : "false";
      break;
    case Value::Type::Date:
      appendJsonString(out, isoDateText(v.asDate()));
      break;
    case Value::Type::Data: {
      // Bytes as the hex digits, so nothing needs escaping.
      static const char hex[] = "0123456789abcdef";
      std::string h;
      for (unsigned char c : v.asData()) h += hex[c >> 4], h += hex[c & 15];
      appendJsonString(out, h);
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

std::string toJson(const NetworkRecord& r) {
  std::string out = "{";
  for (size_t i = 0; i < r.size(); ++i) {
    if (i) out += ',';
    appendJsonString(out, keyName(r.keyAt(i)));
    out += ':';
    appendJson(out, r.valueAt(i));
  }
  out += '}';
  return out;
}

}  // namespace tw
