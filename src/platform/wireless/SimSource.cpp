#include "platform/wireless/SimSource.h"

namespace tw {
namespace {

// Names that have tripped scanners before: empty, a full 32 bytes with no
// terminator, non-ASCII, control characters, markup.
const char* const kHardNames[] = {
    "",
    "ThirtyTwoBytesOfNameWithNoNull!!",
    "Caf\xC3\xA9 M\xC3\xBCller \xE2\x98\x95",
    "tab\there",
    "line\nfeed",
    "<b>bold</b>",
};

const char* const kPlainNames[] = {"linksys", "NETGEAR", "HomeNet", "eduroam", "Free WiFi", "Airport Express",
                                   "dlink", "Pegasus", "Library", "cafe-guest", "Lekonora", "teddy"};

const uint8_t kOuis[][3] = {{0x00, 0x0C, 0x41}, {0x00, 0x09, 0x5B}, {0x00, 0x14, 0x6C},
                            {0x00, 0x03, 0x93}, {0x14, 0xCC, 0x20}, {0x00, 0x90, 0x4B}};

// What the network's beacon would carry: its SSID and its channel.
std::vector<uint8_t> elements(const SimSource::Network& n) {
  std::vector<uint8_t> ies = {0, static_cast<uint8_t>(n.ssid.size())};
  ies.insert(ies.end(), n.ssid.begin(), n.ssid.end());
  ies.insert(ies.end(), {3, 1, static_cast<uint8_t>(n.channel)});
  return ies;
}

}  // namespace

SimSource::SimSource(uint64_t seed) : seed_(seed), rng_(seed) {
  std::uniform_int_distribution<int> byte(0, 255);
  size_t total = std::size(kHardNames) + std::size(kPlainNames);
  for (size_t i = 0; i < total; ++i) {
    Network n{};
    const uint8_t* oui = kOuis[rng_() % std::size(kOuis)];
    n.mac = {oui[0], oui[1], oui[2], static_cast<uint8_t>(byte(rng_)), static_cast<uint8_t>(byte(rng_)),
             static_cast<uint8_t>(i)};
    n.ssid = i < std::size(kHardNames) ? kHardNames[i] : kPlainNames[i - std::size(kHardNames)];
    n.channel = static_cast<uint16_t>(1 + rng_() % 11);
    n.wep = rng_() % 2 == 0;
    n.adhoc = i % 5 == 4;
    n.base = 20 + static_cast<int>(rng_() % 70);
    n.period = 6 + static_cast<int>(rng_() % 20);
    n.visible = n.period / 2 + static_cast<int>(rng_() % (n.period / 2 + 1));
    n.phase = static_cast<int>(rng_() % n.period);
    nets_.push_back(n);
  }
  // The first few are heard from the first cycle on, so a demo fills at once.
  for (size_t i = 0; i < nets_.size() && i < 4; ++i) nets_[i].phase = 0, nets_[i].visible = nets_[i].period;
}

std::optional<ScanLists> SimSource::scan() {
  if (!attached_) return std::nullopt;
  ScanLists out;
  std::normal_distribution<double> drift(0.0, 4.0);
  for (const Network& n : nets_) {
    int pos = static_cast<int>((cycle_ + static_cast<uint64_t>(n.phase)) % static_cast<uint64_t>(n.period));
    if (pos >= n.visible) continue;
    // Strongest in the middle of its visible stretch, fading at the ends.
    double mid = n.visible / 2.0;
    double fade = 1.0 - (std::abs(pos - mid) / (mid + 1.0)) * 0.5;
    int signal = static_cast<int>(n.base * fade + drift(rng_));
    if (signal < 1) signal = 1;
    if (signal > 100) signal = 100;
    int noise = 5 + static_cast<int>(rng_() % 10);
    // The levels above are on the record's scale, dBm + 110.
    BssEntry e;
    e.bssid = n.mac;
    e.ssid = n.ssid;
    e.channel = n.channel;
    e.frequency = 2407 + 5u * n.channel;
    e.signalDbm = signal - 110;
    e.noiseDbm = noise - 110;
    e.capability = static_cast<uint16_t>((n.adhoc ? kCapIbss : kCapEss) | (n.wep ? kCapPrivacy : 0));
    e.beaconInterval = 100;
    e.seenMsAgo = 0;
    e.ies = elements(n);
    (n.adhoc ? out.adhoc : out.managed).push_back(std::move(e));
  }
  ++cycle_;
  return out;
}

std::string SimSource::describe() const { return "simulated neighbourhood (seed " + std::to_string(seed_) + ")"; }

}  // namespace tw
