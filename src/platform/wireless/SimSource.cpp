#include "platform/wireless/SimSource.h"

#include "core/Channels.h"
#include "formats/InfoElements.h"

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

// The security and radio a network's beacon announces, as seen in a
// neighbourhood today; the protected ones set the privacy bit.
enum class Kind { Open, Wep, Wpa, Wpa2, Transition, Wpa3, Owe, Enterprise, Enterprise192, Wpa3Eht };
constexpr Kind kProtected[] = {Kind::Wpa2,       Kind::Wpa2, Kind::Transition,    Kind::Wpa3,    Kind::Wpa,
                               Kind::Enterprise, Kind::Owe,  Kind::Enterprise192, Kind::Wpa3Eht, Kind::Wep};

using Bytes = std::vector<uint8_t>;

void add(Bytes& b, uint8_t id, std::initializer_list<uint8_t> body) {
  b.push_back(id);
  b.push_back(static_cast<uint8_t>(body.size()));
  b.insert(b.end(), body);
}

// RSN with one pairwise suite, the AKM suites given, and the MFP bits.
void rsn(Bytes& b, uint8_t cipher, std::initializer_list<uint8_t> akms, uint8_t caps) {
  Bytes body = {1, 0, 0x00, 0x0F, 0xAC, cipher, 1, 0, 0x00, 0x0F, 0xAC, cipher, static_cast<uint8_t>(akms.size()), 0};
  for (uint8_t a : akms) body.insert(body.end(), {0x00, 0x0F, 0xAC, a});
  body.insert(body.end(), {caps, 0});
  b.push_back(48);
  b.push_back(static_cast<uint8_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

uint32_t frequency(const SimSource::Network& n) {
  return frequencyOfChannel(n.channel, n.sixGhz ? Band::G6 : bandOfChannel(n.channel));
}

// What the network's beacon would carry.
Bytes elements(const SimSource::Network& n, Kind kind) {
  Bytes ies = {0, static_cast<uint8_t>(n.ssid.size())};
  ies.insert(ies.end(), n.ssid.begin(), n.ssid.end());
  const uint8_t ch = static_cast<uint8_t>(n.channel);
  if (!n.sixGhz) add(ies, 3, {ch});
  if (n.mac[5] % 3 == 0) add(ies, 7, {'D', 'E', ' ', 1, 13, 20});
  if (n.mac[5] % 2 == 0) add(ies, 11, {static_cast<uint8_t>(n.mac[4] % 30), 0, static_cast<uint8_t>(n.mac[3]), 0, 0});
  switch (kind) {
    case Kind::Open: case Kind::Wep: break;
    case Kind::Wpa: add(ies, 221, {0x00, 0x50, 0xF2, 1, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0,
                                   0x00, 0x50, 0xF2, 2}); break;
    case Kind::Wpa2: rsn(ies, 4, {2}, 0x80); break;
    case Kind::Transition: rsn(ies, 4, {2, 8}, 0x80); break;
    case Kind::Wpa3: rsn(ies, 4, {8}, 0xC0); break;
    case Kind::Owe: rsn(ies, 4, {18}, 0xC0); break;
    case Kind::Enterprise: rsn(ies, 4, {1}, 0x80); break;
    case Kind::Enterprise192: rsn(ies, 9, {12}, 0xC0); break;
    case Kind::Wpa3Eht: rsn(ies, 4, {8, 24}, 0xC0); break;
  }
  if (n.adhoc || kind == Kind::Wep) return ies;  // legacy: 20 MHz, no generation
  if (!n.sixGhz) {
    add(ies, 45, {0x6F, 0x00, 0x17, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // HT operation: 40 MHz with the secondary channel above on 5 GHz.
    const bool five = n.channel > 14;
    add(ies, 61, {ch, static_cast<uint8_t>(five ? 0x05 : 0x00), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0});
    if (five) add(ies, 192, {1, static_cast<uint8_t>(n.channel <= 48 ? 42 : 155), 0, 0xFC, 0xFF});
  }
  if (n.sixGhz) {
    // HE operation with its 6 GHz information: primary 37, 160 MHz around 47.
    add(ies, 255, {36, 0x00, 0x00, 0x02, 0x01, 0xFC, 0xFF, 37, 0x03, 39, 47, 0x10});
    if (kind == Kind::Wpa3Eht) add(ies, 255, {106, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0x04, 47, 63});
  }
  if (n.mac[5] % 4 == 1) add(ies, 221, {0x00, 0x50, 0xF2, 4, 0x10, 0x4A, 0, 1, 0x10, 0x10, 0x44, 0, 1, 2});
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
    // Ad-hoc networks stay open or WEP; the rest get today's mix, on all three bands.
    const Kind kind = !n.wep ? Kind::Open : n.adhoc ? Kind::Wep : kProtected[rng_() % std::size(kProtected)];
    if (!n.adhoc && kind != Kind::Wep && kind != Kind::Wpa) {
      static constexpr uint16_t kFive[] = {36, 40, 44, 48, 149, 153, 157, 161};
      if (kind == Kind::Wpa3 || kind == Kind::Wpa3Eht) n.sixGhz = true, n.channel = 37;
      else if (rng_() % 2 == 0) n.channel = kFive[rng_() % std::size(kFive)];
    }
    n.ies = elements(n, kind);
    BssEntry probe;
    probe.ies = n.ies;
    probe.capability = static_cast<uint16_t>((n.adhoc ? kCapIbss : kCapEss) | (n.wep ? kCapPrivacy : 0));
    probe.frequency = frequency(n);
    decodeEntry(probe);  // once: the elements never change
    n.info = probe.info;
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
    e.frequency = frequency(n);
    e.signalDbm = signal - 110;
    e.noiseDbm = noise - 110;
    e.capability = static_cast<uint16_t>((n.adhoc ? kCapIbss : kCapEss) | (n.wep ? kCapPrivacy : 0));
    e.beaconInterval = 100;
    e.seenMsAgo = 0;
    e.ies = n.ies;
    e.info = n.info;
    (n.adhoc ? out.adhoc : out.managed).push_back(std::move(e));
  }
  ++cycle_;
  return out;
}

std::string SimSource::describe() const { return "simulated neighbourhood (seed " + std::to_string(seed_) + ")"; }

}  // namespace tw
