#pragma once
// Generic-netlink messages built with libnl as the kernel lays them out
// (nlmsghdr, genlmsghdr, then attributes), for the parser tests and the fuzz seeds.
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw::nltest {

using Bytes = std::vector<uint8_t>;

constexpr int kFamily = 28;  // any id past NLMSG_MIN_TYPE serves

inline Bytes build(uint8_t cmd, const std::function<void(nl_msg*)>& fill) {
  nl_msg* m = nlmsg_alloc();
  genlmsg_put(m, 0, 1, kFamily, 0, NLM_F_MULTI, cmd, 0);
  fill(m);
  nlmsghdr* h = nlmsg_hdr(m);
  Bytes b(reinterpret_cast<uint8_t*>(h), reinterpret_cast<uint8_t*>(h) + h->nlmsg_len);
  nlmsg_free(m);
  return b;
}

// Information elements: the SSID, supported rates and, when given, the DS channel.
inline Bytes ies(const std::string& ssid, int channel = -1) {
  // Sized up front: growing a two-byte vector by the SSID trips GCC 12's
  // -Warray-bounds at -O2 (a false positive inside memcpy).
  Bytes b(2 + ssid.size());
  b[1] = uint8_t(ssid.size());
  std::copy(ssid.begin(), ssid.end(), b.begin() + 2);
  b.insert(b.end(), {1, 4, 0x82, 0x84, 0x8b, 0x96});
  if (channel >= 0) b.insert(b.end(), {3, 1, uint8_t(channel)});
  return b;
}

// A survey result for the channel in use, as a driver that reports noise sends it.
inline Bytes survey(uint32_t freq, int8_t noiseDbm) {
  return build(NL80211_CMD_NEW_SURVEY_RESULTS, [=](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    nlattr* nest = nla_nest_start(m, NL80211_ATTR_SURVEY_INFO);
    nla_put_u32(m, NL80211_SURVEY_INFO_FREQUENCY, freq);
    nla_put_u8(m, NL80211_SURVEY_INFO_NOISE, uint8_t(noiseDbm));
    nla_put_flag(m, NL80211_SURVEY_INFO_IN_USE);
    nla_nest_end(m, nest);
  });
}

}  // namespace tw::nltest
