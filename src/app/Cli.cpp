#include "app/Cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tw {
namespace {

bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(s, &end);
  if (!*s || *end || errno || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

}  // namespace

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
