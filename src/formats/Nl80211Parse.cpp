#include "formats/Nl80211Parse.h"

#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/nl80211.h>
#include <netlink/attr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/Dot11.h"
#include "formats/InfoElements.h"

namespace tw {
namespace {

struct Span {
  const uint8_t* p = nullptr;
  size_t n = 0;
};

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

// Indexes the attributes of a run by type, checked against the policy.
// This is nla_parse_nested on the nest's payload: a nest clipped by findNest
// has a length field that overstates what is there, so libnl is given the
// bytes instead. False when an attribute breaks the policy.
template <size_t N>
bool parseAttrs(std::array<nlattr*, N>& tb, Span s, const std::array<nla_policy, N>& policy) {
  auto* head = reinterpret_cast<nlattr*>(const_cast<uint8_t*>(s.p));  // libnl only reads through it
  int len = s.n > INT_MAX ? INT_MAX : static_cast<int>(s.n);
  return nla_parse(tb.data(), int(N) - 1, head, len, policy.data()) == 0;
}

// An attribute's value when it holds a whole one: a short value reads as
// absent rather than costing the whole entry.
template <class T>
std::optional<T> value(const nlattr* a) {
  if (!a || nla_len(a) < static_cast<int>(sizeof(T))) return std::nullopt;
  T v;
  std::memcpy(&v, nla_data(a), sizeof(T));
  return v;
}

std::span<const uint8_t> bytes(const nlattr* a) {
  return {static_cast<const uint8_t*>(nla_data(a)), static_cast<size_t>(nla_len(a))};
}

// libnl reads attribute headers in place, as 16-bit fields: a message at an
// odd address is parsed from an aligned copy.
template <class F>
auto aligned(const uint8_t* data, size_t len, F parse) {
  if (len == 0 || reinterpret_cast<uintptr_t>(data) % alignof(nlattr) == 0) return parse(data, len);
  std::vector<uint32_t> copy((len + 3) / 4);
  std::memcpy(copy.data(), data, len);
  return parse(reinterpret_cast<const uint8_t*>(copy.data()), len);
}

// What libnl checks before anything is read. Only the BSSID must be whole,
// since it names the entry; the other values are read through value(), so
// a short one reads as absent rather than costing the whole entry.
constexpr auto kBssPolicy = [] {
  std::array<nla_policy, NL80211_BSS_MAX + 1> p{};
  p[NL80211_BSS_BSSID] = {NLA_UNSPEC, 6, 0};
  p[NL80211_BSS_FREQUENCY] = {NLA_UNSPEC, 0, 0};           // u32
  p[NL80211_BSS_BEACON_INTERVAL] = {NLA_UNSPEC, 0, 0};     // u16
  p[NL80211_BSS_CAPABILITY] = {NLA_UNSPEC, 0, 0};          // u16
  p[NL80211_BSS_SIGNAL_MBM] = {NLA_UNSPEC, 0, 0};          // s32
  p[NL80211_BSS_SEEN_MS_AGO] = {NLA_UNSPEC, 0, 0};         // u32
  p[NL80211_BSS_INFORMATION_ELEMENTS] = {NLA_UNSPEC, 0, 0};
  p[NL80211_BSS_BEACON_IES] = {NLA_UNSPEC, 0, 0};
  return p;
}();

// A survey entry is its frequency; the noise is optional.
constexpr auto kSurveyPolicy = [] {
  std::array<nla_policy, NL80211_SURVEY_INFO_MAX + 1> p{};
  p[NL80211_SURVEY_INFO_FREQUENCY] = {NLA_U32, 0, 0};
  p[NL80211_SURVEY_INFO_NOISE] = {NLA_UNSPEC, 0, 0};  // s8
  return p;
}();

// The name is taken up to its zero byte or the attribute's end, so it needs none.
constexpr auto kInterfacePolicy = [] {
  std::array<nla_policy, NL80211_ATTR_MAX + 1> p{};
  p[NL80211_ATTR_IFINDEX] = {NLA_U32, 0, 0};
  p[NL80211_ATTR_IFNAME] = {NLA_UNSPEC, 0, 0};
  p[NL80211_ATTR_IFTYPE] = {NLA_UNSPEC, 0, 0};  // u32
  return p;
}();

std::optional<BssEntry> parseBss(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_SCAN_RESULTS);
  if (!attrs) return std::nullopt;
  auto bss = findNest(*attrs, NL80211_ATTR_BSS);
  if (!bss) return std::nullopt;
  std::array<nlattr*, NL80211_BSS_MAX + 1> tb;
  if (!parseAttrs(tb, *bss, kBssPolicy) || !tb[NL80211_BSS_BSSID]) return std::nullopt;

  BssEntry e;
  std::memcpy(e.bssid.data(), nla_data(tb[NL80211_BSS_BSSID]), 6);
  e.frequency = value<uint32_t>(tb[NL80211_BSS_FREQUENCY]).value_or(0);
  e.channel = channelFromFrequency(e.frequency);
  e.beaconInterval = value<uint16_t>(tb[NL80211_BSS_BEACON_INTERVAL]).value_or(0);
  e.capability = value<uint16_t>(tb[NL80211_BSS_CAPABILITY]).value_or(0);
  if (auto mbm = value<int32_t>(tb[NL80211_BSS_SIGNAL_MBM])) {
    int64_t m = *mbm;  // wide enough for the rounding step at the extremes
    e.signalDbm = static_cast<int>((m >= 0 ? m + 50 : m - 50) / 100);  // mBm to dBm, rounded to nearest
  }
  e.seenMsAgo = value<uint32_t>(tb[NL80211_BSS_SEEN_MS_AGO]);

  const nlattr* ies = tb[NL80211_BSS_INFORMATION_ELEMENTS];
  const nlattr* beaconIes = tb[NL80211_BSS_BEACON_IES];
  std::optional<std::string> ssid;
  bool tooLong = false, beaconTooLong = false;
  if (ies) ssid = ssidFromElements(Elements(bytes(ies)), &tooLong);
  if (beaconIes) {
    auto sent = ssidFromElements(Elements(bytes(beaconIes)), &beaconTooLong);
    if (!ssid) ssid = std::move(sent);
  }
  // An SSID element over 32 bytes is no real network's: the entry is malformed.
  if (tooLong || beaconTooLong) return std::nullopt;
  if (ssid) e.ssid = std::move(*ssid);
  if (const nlattr* kept = ies ? ies : beaconIes) {
    auto b = bytes(kept);
    e.ies.assign(b.begin(), b.end());
  }
  decodeEntry(e);
  // A hidden network's probe responses name it; its beacons tell that it hides.
  if (beaconIes) {
    if (auto sent = ssidFromElements(Elements(bytes(beaconIes))))
      e.info.hidden = std::all_of(sent->begin(), sent->end(), [](char c) { return c == 0; });
  }
  return e;
}

std::optional<SurveyEntry> parseSurvey(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_SURVEY_RESULTS);
  if (!attrs) return std::nullopt;
  auto info = findNest(*attrs, NL80211_ATTR_SURVEY_INFO);
  if (!info) return std::nullopt;
  std::array<nlattr*, NL80211_SURVEY_INFO_MAX + 1> tb;
  if (!parseAttrs(tb, *info, kSurveyPolicy) || !tb[NL80211_SURVEY_INFO_FREQUENCY]) return std::nullopt;
  SurveyEntry s;
  s.frequency = *value<uint32_t>(tb[NL80211_SURVEY_INFO_FREQUENCY]);
  if (auto n = value<int8_t>(tb[NL80211_SURVEY_INFO_NOISE])) s.noiseDbm = *n;
  return s;
}

std::optional<InterfaceEntry> parseInterface(const uint8_t* data, size_t len) {
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_INTERFACE);
  if (!attrs) return std::nullopt;
  std::array<nlattr*, NL80211_ATTR_MAX + 1> tb;
  if (!parseAttrs(tb, *attrs, kInterfacePolicy) || !tb[NL80211_ATTR_IFINDEX]) return std::nullopt;
  InterfaceEntry i;
  i.ifindex = *value<uint32_t>(tb[NL80211_ATTR_IFINDEX]);
  if (const nlattr* name = tb[NL80211_ATTR_IFNAME]) {
    auto b = bytes(name);
    i.name.assign(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
  }
  i.type = value<uint32_t>(tb[NL80211_ATTR_IFTYPE]).value_or(0);
  return i;
}

std::optional<ScanEvent> parseScanEvent(const uint8_t* data, size_t len) {
  ScanEvent ev;
  auto attrs = genlAttrs(data, len, NL80211_CMD_NEW_SCAN_RESULTS);
  if (!attrs) {
    attrs = genlAttrs(data, len, NL80211_CMD_SCAN_ABORTED);
    ev.kind = ScanEvent::Kind::Aborted;
  }
  if (!attrs) return std::nullopt;
  std::array<nlattr*, NL80211_ATTR_MAX + 1> tb;
  // A dump's reply has the same command but carries a BSS: that is no event.
  if (!parseAttrs(tb, *attrs, kInterfacePolicy) || !tb[NL80211_ATTR_IFINDEX] || tb[NL80211_ATTR_BSS])
    return std::nullopt;
  ev.ifindex = *value<uint32_t>(tb[NL80211_ATTR_IFINDEX]);
  return ev;
}

void putAttr(std::vector<uint8_t>& out, uint16_t type, const void* data, uint16_t len) {
  uint16_t alen = NLA_HDRLEN + len;
  size_t at = out.size();
  out.resize(at + NLA_ALIGN(alen));
  std::memcpy(&out[at], &alen, 2);
  std::memcpy(&out[at + 2], &type, 2);
  if (len) std::memcpy(&out[at + NLA_HDRLEN], data, len);
}

}  // namespace

std::optional<ScanEvent> parseScanEventMessage(const uint8_t* data, size_t len) {
  return aligned(data, len, parseScanEvent);
}

std::vector<uint8_t> triggerScanAttributes(uint32_t ifindex) {
  std::vector<uint8_t> out;
  putAttr(out, NL80211_ATTR_IFINDEX, &ifindex, sizeof ifindex);
  std::vector<uint8_t> ssids;
  putAttr(ssids, 1, nullptr, 0);  // SSID number 1: the empty one, matching every network
  putAttr(out, NL80211_ATTR_SCAN_SSIDS | NLA_F_NESTED, ssids.data(), static_cast<uint16_t>(ssids.size()));
  return out;
}

std::optional<BssEntry> parseBssMessage(const uint8_t* data, size_t len) { return aligned(data, len, parseBss); }

std::optional<SurveyEntry> parseSurveyMessage(const uint8_t* data, size_t len) {
  return aligned(data, len, parseSurvey);
}

std::optional<InterfaceEntry> parseInterfaceMessage(const uint8_t* data, size_t len) {
  return aligned(data, len, parseInterface);
}

bool heardSince(uint32_t seenMsAgo, int64_t nowMs, int64_t windowStartMs, int64_t slackMs) {
  return nowMs - static_cast<int64_t>(seenMsAgo) >= windowStartMs - slackMs;
}

}  // namespace tw
