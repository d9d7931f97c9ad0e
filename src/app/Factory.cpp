/*
 * Turns a source spec into a WirelessSource: the text before the first colon picks the kind, the
 * rest is its argument. The branches for capture and interface sources exist only when
 * TW_HAVE_LINUX_SOURCES is defined. Refusals made here share one helper, which returns null and
 * stores the reason if the caller gave a place for it.
 */
#include "app/Factory.h"

#include <cstdlib>

#include "platform/wireless/SimSource.h"
#ifdef TW_HAVE_LINUX_SOURCES
#include "platform/wireless/linux/LinuxSources.h"
#endif

namespace tw {

std::unique_ptr<WirelessSource> makeWirelessSource(const std::string& spec, std::string* error) {
  auto colon = spec.find(':');
  // Without a colon this takes the whole text. Only the first colon splits, so pcap:a:b.pcap names
  // the file a:b.pcap.
  std::string kind = spec.substr(0, colon);
  std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  auto fail = [&](std::string why) -> std::unique_ptr<WirelessSource> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (kind == "sim") {
    uint64_t seed = 1;
    if (!arg.empty()) {
      char* end = nullptr;
      seed = std::strtoull(arg.c_str(), &end, 10);
      // 12x stops at x and is refused.
      if (!end || *end) return fail("sim: the seed must be a whole number: " + arg);
    }
    return std::make_unique<SimSource>(seed);
  }
#ifdef TW_HAVE_LINUX_SOURCES
  if (kind == "nl80211") return makeNl80211Source(arg);
  if (kind == "pcap") {
    if (arg.empty()) return fail("pcap: needs a capture file (pcap:FILE)");
    return makePcapSource(arg);
  }
  if (kind == "monitor") {
    if (arg.empty()) return fail("monitor: needs an interface (monitor:IFACE)");
    return makeMonitorSource(arg);
  }
#else
  if (kind == "nl80211" || kind == "pcap" || kind == "monitor") return fail(kind + ": not built into this program");
#endif
  return fail("unknown source '" + kind + "' (use nl80211[:IFACE], pcap:FILE, monitor:IFACE or sim[:SEED])");
}

}  // namespace tw
