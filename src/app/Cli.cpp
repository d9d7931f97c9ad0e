#include "app/Cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

#include "core/Utf8.h"
#include "formats/Plist.h"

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

bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(d)) return false;
  *out = d;
  return true;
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
      appendJsonString(out, plist::formatDate(v.asDate()));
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

std::string usage() {
  return "usage: tarnwick [--source SPEC] [--headless] [--cycles N] [--interval SECONDS]\n"
         "                [--open FILE] [--save FILE] [--export FILE] [--help] [--version]\n"
         "\n"
         "  --source SPEC     where scans come from:\n"
         "                      nl80211[:IFACE]  the Wi-Fi card (default; no root needed)\n"
         "                      pcap:FILE        replay an 802.11 capture, 4 s of capture time per cycle\n"
         "                      monitor:IFACE    a monitor-mode interface (needs CAP_NET_RAW)\n"
         "                      sim[:SEED]       a simulated neighbourhood, for demos without Wi-Fi\n"
         "  --headless        no window: each network entering the log is printed as one\n"
         "                    JSON line on stdout; status texts and alerts go to stderr\n"
         "  --cycles N        quit after N scan cycles (0: right after start-up)\n"
         "  --interval S      seconds between scans (default 4.0)\n"
         "  --open FILE       merge a property-list log after start-up, as Open does\n"
         "  --save FILE       at quit, write the log to FILE as a property-list log\n"
         "  --export FILE     at quit, write the log to FILE as a wi-scan summary\n";
}

std::optional<Options> parseArgs(int argc, char** argv, std::string* error) {
  Options o;
  auto fail = [&](std::string why) -> std::optional<Options> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    bool hasValue = false;
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasValue = true;
    }
    auto need = [&](const char* what) -> const std::string* {
      if (hasValue) return &value;
      if (i + 1 >= argc) return nullptr;
      value = argv[++i];
      (void)what;
      return &value;
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--source" || a == "--open" || a == "--save" || a == "--export" || a == "--cycles" ||
               a == "--interval") {
      const std::string* v = need(a.c_str());
      if (!v) return fail(a + " needs a value");
      if (a == "--source") {
        o.source = *v;
      } else if (a == "--open") {
        o.open = *v;
      } else if (a == "--save") {
        o.save = *v;
      } else if (a == "--export") {
        o.exportPath = *v;
      } else if (a == "--cycles") {
        double d;
        if (!parseNumber(v->c_str(), &d) || d < 0 || d != std::floor(d) || d > 1e9)
          return fail("--cycles needs a whole number of 0 or more: " + *v);
        o.cycles = static_cast<int>(d);
      } else {
        double d;
        if (!parseNumber(v->c_str(), &d) || d <= 0 || d > 86400)
          return fail("--interval needs a number of seconds above 0: " + *v);
        o.interval = d;
      }
    } else {
      return fail("unknown argument: " + a);
    }
  }
  return o;
}

}  // namespace tw
