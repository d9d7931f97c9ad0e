#include "formats/Nl80211Parse.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>

#include <cstring>

#include "formats/Dot11.h"

namespace tw {
namespace {

struct Span {
  const uint8_t* p = nullptr;
  size_t n = 0;
};

template <class T>
std::optional<T> readAs(Span s) {
  if (s.n < sizeof(T)) return std::nullopt;
  T v;
  std::memcpy(&v, s.p, sizeof(T));
  return v;
}

// Calls f(type, payload) for every whole attribute in s.
template <class F>
void walkAttrs(Span s, F f) {
  size_t off = 0;
  while (off + NLA_HDRLEN <= s.n) {
    uint16_t alen, atype;
    std::memcpy(&alen, s.p + off, 2);
    std::memcpy(&atype, s.p + off + 2, 2);
    if (alen < NLA_HDRLEN || alen > s.n - off) return;
    f(static_cast<uint16_t>(atype & NLA_TYPE_MASK), Span{s.p + off + NLA_HDRLEN, size_t(alen) - NLA_HDRLEN});
    size_t step = NLA_ALIGN(alen);
    if (step > s.n - off) return;
    off += step;
  }
}

// The attributes of a generic-netlink message with the given command, or nullopt.
std::optional<Span> genlAttrs(const uint8_t* data, size_t len, uint8_t cmd) {
  if (!data || len < NLMSG_HDRLEN + GENL_HDRLEN) return std::nullopt;
  nlmsghdr h;
  std::memcpy(&h, data, sizeof h);
  if (h.nlmsg_type < NLMSG_MIN_TYPE) return std::nullopt;  // error, done, noop, overrun
  if (h.nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN) return std::nullopt;
  size_t total = h.nlmsg_len < len ? h.nlmsg_len : len;  // a cut message gives what it holds
  genlmsghdr g;
  std::memcpy(&g, data + NLMSG_HDRLEN, sizeof g);
  if (g.cmd != cmd) return std::nullopt;
  size_t start = NLMSG_HDRLEN + GENL_HDRLEN;
  return Span{data + start, total - start};
}

// The first attribute of that type; one running past the end of a cut
// message is clipped to the bytes there are, so a nest gives what it holds.
std::optional<Span> findNest(Span s, uint16_t type) {
  size_t off = 0;
  while (off + NLA_HDRLEN <= s.n) {
    uint16_t alen, atype;
    std::memcpy(&alen, s.p + off, 2);
    std::memcpy(&atype, s.p + off + 2, 2);
    if (alen < NLA_HDRLEN) return std::nullopt;
    size_t avail = alen > s.n - off ? s.n - off : alen;
    if ((atype & NLA_TYPE_MASK) == type) return Span{s.p + off + NLA_HDRLEN, avail - NLA_HDRLEN};
    if (avail < alen) return std::nullopt;
    off += NLA_ALIGN(alen);
  }
  return std::nullopt;
}

}  // namespace

std::optional<BssEntry> parseBssMessage(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_SCAN_RESULTS);
  if (!attrs) return std::nullopt;
  auto bss = findNest(*attrs, NL80211_ATTR_BSS);
  if (!bss) return std::nullopt;

  BssEntry e;
  bool haveBssid = false;
  std::optional<Span> ies, beaconIes;
  walkAttrs(*bss, [&](uint16_t t, Span p) {
    switch (t) {
      case NL80211_BSS_BSSID:
        if (p.n >= 6) {
          std::memcpy(e.bssid.data(), p.p, 6);
          haveBssid = true;
        }
        break;
      case NL80211_BSS_FREQUENCY:
        if (auto v = readAs<uint32_t>(p)) e.frequency = *v;
        break;
      case NL80211_BSS_BEACON_INTERVAL:
        if (auto v = readAs<uint16_t>(p)) e.beaconInterval = *v;
        break;
      case NL80211_BSS_CAPABILITY:
        if (auto v = readAs<uint16_t>(p)) e.capability = *v;
        break;
      case NL80211_BSS_SIGNAL_MBM:
        if (auto v = readAs<int32_t>(p)) {
          // mBm to dBm, rounded to nearest.
          int64_t m = *v;  // wide enough for the rounding step at the extremes
          e.signalDbm = static_cast<int>((m >= 0 ? m + 50 : m - 50) / 100);
        }
        break;
      case NL80211_BSS_SEEN_MS_AGO:
        if (auto v = readAs<uint32_t>(p)) e.seenMsAgo = *v;
        break;
      case NL80211_BSS_INFORMATION_ELEMENTS:
        ies = p;
        break;
      case NL80211_BSS_BEACON_IES:
        beaconIes = p;
        break;
      default:
        break;
    }
  });
  if (!haveBssid) return std::nullopt;

  e.channel = channelFromFrequency(e.frequency);
  std::optional<std::string> ssid;
  if (ies) ssid = ssidFromElements(Elements(ies->p, ies->n));
  if (!ssid && beaconIes) ssid = ssidFromElements(Elements(beaconIes->p, beaconIes->n));
  if (ssid) e.ssid = std::move(*ssid);
  if (auto kept = ies ? ies : beaconIes) e.ies.assign(kept->p, kept->p + kept->n);
  return e;
}

std::optional<SurveyEntry> parseSurveyMessage(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_SURVEY_RESULTS);
  if (!attrs) return std::nullopt;
  auto info = findNest(*attrs, NL80211_ATTR_SURVEY_INFO);
  if (!info) return std::nullopt;
  SurveyEntry s;
  bool haveFreq = false;
  walkAttrs(*info, [&](uint16_t t, Span p) {
    if (t == NL80211_SURVEY_INFO_FREQUENCY) {
      if (auto v = readAs<uint32_t>(p)) {
        s.frequency = *v;
        haveFreq = true;
      }
    } else if (t == NL80211_SURVEY_INFO_NOISE) {
      if (auto v = readAs<int8_t>(p)) s.noiseDbm = *v;
    }
  });
  if (!haveFreq) return std::nullopt;
  return s;
}

std::optional<InterfaceEntry> parseInterfaceMessage(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_INTERFACE);
  if (!attrs) return std::nullopt;
  InterfaceEntry i;
  bool haveIndex = false;
  walkAttrs(*attrs, [&](uint16_t t, Span p) {
    if (t == NL80211_ATTR_IFINDEX) {
      if (auto v = readAs<uint32_t>(p)) {
        i.ifindex = *v;
        haveIndex = true;
      }
    } else if (t == NL80211_ATTR_IFNAME) {
      size_t n = strnlen(reinterpret_cast<const char*>(p.p), p.n);
      i.name.assign(reinterpret_cast<const char*>(p.p), n);
    } else if (t == NL80211_ATTR_IFTYPE) {
      if (auto v = readAs<uint32_t>(p)) i.type = *v;
    }
  });
  if (!haveIndex) return std::nullopt;
  return i;
}

bool heardSince(uint32_t seenMsAgo, int64_t nowMs, int64_t windowStartMs, int64_t slackMs) {
  return nowMs - static_cast<int64_t>(seenMsAgo) >= windowStartMs - slackMs;
}

}  // namespace tw
