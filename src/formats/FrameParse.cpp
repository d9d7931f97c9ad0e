#include "formats/FrameParse.h"

#include <bit>
#include <cstring>

#include "core/Plausible.h"
#include "formats/Dot11.h"
#include "formats/InfoElements.h"

namespace tw {

bool isWirelessLinkType(int dlt) { return dlt == kDltIeee80211 || dlt == kDltPrism || dlt == kDltRadiotap; }

namespace {

struct Radio {
  std::optional<int> signalDbm, noiseDbm;
  uint32_t frequency = 0;
  uint16_t channel = 0;
  size_t headerLen = 0;  // where the 802.11 frame starts
  bool fcsAtEnd = false;
};

bool plausibleDbm(int32_t v) { return v < 0 && v >= -127; }

uint32_t le32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) swap = !swap;
  return swap ? __builtin_bswap32(v) : v;
}

// The fixed Prism header of the linux-wlan-ng drivers: code, length, device
// name, then ten items (host time, MAC time, channel, RSSI, SQ, signal, noise,
// rate, is-tx, frame length) of did, status, length and a 32-bit value, in
// the byte order of the capturing host.
std::optional<Radio> parsePrism(const uint8_t* d, size_t len) {
  if (len < 8) return std::nullopt;
  bool swap = false;
  uint32_t msglen = le32(d + 4, false);
  if (msglen > 0xFFFF) {
    swap = true;
    msglen = le32(d + 4, true);
  }
  if (msglen < 8 || msglen > len) return std::nullopt;
  Radio r;
  r.headerLen = msglen;
  auto item = [&](int i) -> std::optional<int32_t> {
    size_t off = 24 + 12 * size_t(i);
    if (off + 12 > msglen) return std::nullopt;
    uint16_t status;
    std::memcpy(&status, d + off + 4, 2);
    if (swap) status = __builtin_bswap16(status);
    if (status != 0) return std::nullopt;  // 0 is "supplied"
    return static_cast<int32_t>(le32(d + off + 8, swap));
  };
  if (auto ch = item(2); ch && *ch > 0 && *ch < 200) r.channel = static_cast<uint16_t>(*ch);
  // Drivers differ in which item holds dBm; take the first that looks like it.
  if (auto rssi = item(3); rssi && plausibleDbm(*rssi))
    r.signalDbm = *rssi;
  else if (auto sig = item(5); sig && plausibleDbm(*sig))
    r.signalDbm = *sig;
  if (auto noise = item(6); noise && plausibleDbm(*noise)) r.noiseDbm = *noise;
  return r;
}

// The radiotap fields we use all sit in the first present word, bits 0-6,
// and come before the fields of any further word, whatever its namespace.
std::optional<Radio> parseRadiotap(const uint8_t* d, size_t len) {
  if (len < 8) return std::nullopt;
  uint16_t hlen;
  std::memcpy(&hlen, d + 2, 2);
  if constexpr (std::endian::native == std::endian::big) hlen = __builtin_bswap16(hlen);
  if (hlen < 8 || hlen > len) return std::nullopt;
  Radio r;
  r.headerLen = hlen;
  const uint32_t present = le32(d + 4, false);
  // Further present words follow while bit 31 is set; the fields come after the last.
  size_t off = 4;
  for (uint32_t word = present; word & 0x80000000u; word = le32(d + off, false)) {
    off += 4;
    if (off + 4 > hlen) return r;
  }
  off += 4;
  // Bits 0-6 in order: TSFT, flags, rate, channel, FHSS, dBm signal, dBm noise.
  static constexpr struct {
    uint8_t align, size;
  } kFields[] = {{8, 8}, {1, 1}, {1, 1}, {2, 4}, {2, 2}, {1, 1}, {1, 1}};
  for (unsigned bit = 0; bit < std::size(kFields); ++bit) {
    if (!(present & (1u << bit))) continue;
    off = (off + kFields[bit].align - 1) / kFields[bit].align * kFields[bit].align;
    if (off + kFields[bit].size > hlen) break;
    const uint8_t* f = d + off;
    switch (bit) {
      case 1:
        r.fcsAtEnd = (f[0] & 0x10) != 0;
        break;
      case 3:
        r.frequency = uint32_t(f[0]) | uint32_t(f[1]) << 8;
        break;
      case 5:
        r.signalDbm = static_cast<int8_t>(f[0]);
        break;
      case 6:
        r.noiseDbm = static_cast<int8_t>(f[0]);
        break;
      default:
        break;
    }
    off += kFields[bit].size;
  }
  r.channel = channelFromFrequency(r.frequency);
  return r;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t kMgmtHeader = 24;
constexpr size_t kFixedFields = 12;  // timestamp, interval, capability

// Where a beacon or probe response keeps what we read: the BSSID (address
// 3), the fixed fields, and the elements after them as far as they are whole.
struct Located {
  Radio radio;
  const uint8_t* frame = nullptr;
  size_t header = 0;  // the management header, 24 or 30 bytes
  size_t len = 0;     // the frame's bytes, without a frame check sequence
};

std::optional<Located> locate(int linkType, const uint8_t* data, size_t len) {
  if (!data) return std::nullopt;
  Located at;
  if (linkType == kDltRadiotap) {
    auto r = parseRadiotap(data, len);
    if (!r) return std::nullopt;
    at.radio = *r;
  } else if (linkType == kDltPrism) {
    auto r = parsePrism(data, len);
    if (!r) return std::nullopt;
    at.radio = *r;
  } else if (linkType != kDltIeee80211) {
    return std::nullopt;
  }
  const uint8_t* d = data + at.radio.headerLen;
  size_t n = len - at.radio.headerLen;
  if (at.radio.fcsAtEnd && n >= 4) n -= 4;
  if (n < kMgmtHeader + kFixedFields) return std::nullopt;
  // Frame control: type 0 (management), subtype 8 (beacon) or 5 (probe response).
  uint8_t type = (d[0] >> 2) & 0x3, subtype = d[0] >> 4;
  if ((d[0] & 0x3) != 0 || type != 0 || (subtype != 8 && subtype != 5)) return std::nullopt;
  // To-DS and From-DS both set: a fourth address follows the sequence
  // control. No access point sends a beacon so, but the header is then longer.
  at.header = (d[1] & 0x3) == 0x3 ? kMgmtHeader + 6 : kMgmtHeader;
  if (n < at.header + kFixedFields) return std::nullopt;
  // An SSID longer than any on the air: no beacon of a real network, malformed.
  const size_t ies = at.header + kFixedFields;
  // (As ssidFromElements judges it, without copying the SSID: a replay asks this of every frame.)
  for (Element e : Elements(d + ies, n - ies)) {
    if (e.id != kElementSsid) continue;
    if (!plausibleSsidBytes({reinterpret_cast<const char*>(e.body.data()), e.body.size()})) return std::nullopt;
    break;
  }
  at.frame = d;
  at.len = n;
  return at;
}

}  // namespace

std::optional<FrameHead> peekFrame(int linkType, const uint8_t* data, size_t len) {
  auto at = locate(linkType, data, len);
  if (!at) return std::nullopt;
  FrameHead h;
  std::memcpy(h.bssid.data(), at->frame + 16, 6);
  h.signalDbm = at->radio.signalDbm;
  return h;
}

std::optional<BssEntry> parseFrame(int linkType, const uint8_t* data, size_t len) {
  auto at = locate(linkType, data, len);
  if (!at) return std::nullopt;
  const uint8_t* d = at->frame;
  BssEntry e;
  std::memcpy(e.bssid.data(), d + 16, 6);
  const uint8_t* fixed = d + at->header;
  e.beaconInterval = le16(fixed + 8);
  e.capability = le16(fixed + 10);
  e.ies.assign(fixed + kFixedFields, d + at->len);
  Elements elements(e.ies);
  if (auto ssid = ssidFromElements(elements)) e.ssid = std::move(*ssid);
  if (auto ch = dsChannelFromElements(elements)) e.channel = *ch;
  e.signalDbm = at->radio.signalDbm;
  e.noiseDbm = at->radio.noiseDbm;
  e.frequency = at->radio.frequency;
  if (e.channel == 0) e.channel = at->radio.channel;
  decodeEntry(e);
  return e;
}

}  // namespace tw
