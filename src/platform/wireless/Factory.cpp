/*
 * Packs a network's details into a fixed-layout record and turns a source description such as
 * "sim:42" into a source object. A null result means the description itself was refused, with the
 * reason in *error when the caller passed one. A source that is returned may still be unable to
 * run, which shows later through its own methods.
 */
#include <cstdlib>
#include <cstring>

#include "platform/wireless/SimSource.h"
#include "platform/wireless/WirelessSource.h"
#ifdef TW_HAVE_LINUX_SOURCES
#include "platform/wireless/linux/LinuxSources.h"
#endif

namespace tw {

InfoBlock encodeInfo(uint16_t channel, int16_t noise, int16_t signal, const std::array<uint8_t, 6>& mac,
                     uint16_t beaconInterval, uint16_t flags, const std::string& ssid) {
  InfoBlock b{};
  // Copies the two bytes in the machine's own order; memcpy also avoids any alignment demand on
  // the offset.
  auto put16 = [&](size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); };
  put16(0, channel);
  put16(2, static_cast<uint16_t>(noise));
  put16(4, static_cast<uint16_t>(signal));
  std::memcpy(b.data() + 6, mac.data(), 6);
  put16(12, beaconInterval);
  put16(14, flags);
  // The length counts bytes, not characters, and stops at 32. A shorter name leaves zeros behind
  // it because the block starts zeroed.
  size_t n = ssid.size() < 32 ? ssid.size() : 32;
  put16(16, static_cast<uint16_t>(n));
  std::memcpy(b.data() + 18, ssid.data(), n);
  return b;
}

std::unique_ptr<WirelessSource> makeWirelessSource(const std::string& spec, std::string* error) {
  // Only the first colon splits, so "pcap:/tmp/a:b" keeps "/tmp/a:b" as its argument.
  auto colon = spec.find(':');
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
      // Parsing must reach the end of the text: "42" passes, "42x" stops at the x and is refused.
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
