// The nl80211 reply parser, fed messages built with libnl the way the kernel
// lays them out (nlmsghdr, genlmsghdr, then nested attributes).
#include <gtest/gtest.h>
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "NlMessages.h"
#include "core/Records.h"
#include "formats/Dot11.h"
#include "formats/Nl80211Parse.h"

namespace tw {
namespace {

using nltest::Bytes;
using nltest::build;
using nltest::ies;
using nltest::survey;

// The BSSID in most of the messages below. Its mix of 0x00, 0xFF and a byte above 0x7F shows up
// any sign extension or stop at a zero in the code that copies or prints it.
const uint8_t kMac[6] = {0x00, 0x0A, 0xFF, 0x01, 0xB2, 0x3C};

// A scan result as the kernel sends one: the BSS nest after the interface attributes.
Bytes bssMessage(const std::function<void(nl_msg*)>& inside) {
  // The two u32 attributes take 8 bytes each (4 of header, 4 of value), so the nest starts 16
  // bytes after the generic netlink header. Cases further down overwrite bytes at that offset:
  // adding, removing or resizing an attribute here means changing their arithmetic too.
  return build(NL80211_CMD_NEW_SCAN_RESULTS, [&](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_GENERATION, 7);
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    nlattr* nest = nla_nest_start(m, NL80211_ATTR_BSS);
    inside(m);
    // The nest's length is known only once its content is written, so this call goes back and
    // fills it in; it has to follow inside(m).
    nla_nest_end(m, nest);
  });
}

void fullBss(nl_msg* m) {
  // The BSSID has to stay first in the nest: the case with an attribute length below its header
  // finds it by its position.
  nla_put(m, NL80211_BSS_BSSID, 6, kMac);
  nla_put_u32(m, NL80211_BSS_FREQUENCY, 5180);
  nla_put_u64(m, NL80211_BSS_TSF, 123456789);
  nla_put_u16(m, NL80211_BSS_BEACON_INTERVAL, 100);
  // 0x0411 has the ESS bit (0x0001) and the privacy bit (0x0010) set, which is why the record
  // further down reads "Managed" and "Yes" for wep.
  nla_put_u16(m, NL80211_BSS_CAPABILITY, 0x0411);
  auto ie = ies("HomeNet");
  nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(ie.size()), ie.data());
  // The value is signed and in hundredths of a dBm, so -5250 is -52.5 dBm. It travels in a u32
  // attribute as its two's complement bits.
  nla_put_u32(m, NL80211_BSS_SIGNAL_MBM, uint32_t(-5250));
  // The signal and this age must remain the last two attributes, 8 bytes each: the case that cuts
  // 20 bytes off the end counts on passing over both to reach into the elements.
  nla_put_u32(m, NL80211_BSS_SEEN_MS_AGO, 1200);
}

TEST(Nl80211Parse, FullScanResult) {
  Bytes b = bssMessage(fullBss);
  auto e = parseBssMessage(b.data(), b.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bssid, (std::array<uint8_t, 6>{0x00, 0x0A, 0xFF, 0x01, 0xB2, 0x3C}));
  EXPECT_EQ(e->frequency, 5180u);
  // The message holds no channel attribute; 5180 MHz is 5000 + 5 x 36.
  EXPECT_EQ(e->channel, 36);
  EXPECT_EQ(e->beaconInterval, 100);
  EXPECT_EQ(e->capability, 0x0411);
  EXPECT_EQ(e->ssid, "HomeNet");
  EXPECT_EQ(e->signalDbm, -53);  // -52.5 dBm rounds away from zero
  EXPECT_EQ(e->seenMsAgo, 1200u);
  // A scan result carries no noise figure here; the tests get one from survey messages instead.
  // The entry leaves it unset, while the record made from it shows 0.
  EXPECT_FALSE(e->noiseDbm);

  EXPECT_EQ(e->ies, ies("HomeNet"));

  // And the record it becomes: level = dBm + 110.
  NetworkRecord r = makeRecord(*e, "Acme", "N 0.000000", "E 0.000000", 0);
  EXPECT_EQ(r.get(key::signal)->asInteger(), 57);
  EXPECT_EQ(r.get(key::noise)->asInteger(), 0);
  EXPECT_EQ(r.get(key::channel)->asInteger(), 36);
  EXPECT_EQ(r.text(key::mac), "00:0A:FF:01:B2:3C");
  EXPECT_EQ(r.text(key::wep), "Yes");
  EXPECT_EQ(r.text(key::network), "Managed");
  EXPECT_EQ(r.text(key::ssid), "HomeNet");
}

TEST(Nl80211Parse, ElementsAreTheProbeResponsesOrElseTheBeacons) {
  // A null pointer leaves the attribute out altogether, which is not the same as sending it empty.
  auto withIes = [](const Bytes* probe, const Bytes* beacon) {
    return bssMessage([&](nl_msg* m) {
      nla_put(m, NL80211_BSS_BSSID, 6, kMac);
      if (probe) nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(probe->size()), probe->data());
      if (beacon) nla_put(m, NL80211_BSS_BEACON_IES, int(beacon->size()), beacon->data());
    });
  };
  // Name and channel differ between the two sets, so each assertion shows which set was read.
  const Bytes probe = ies("Probe", 6), beacon = ies("Beacon", 11);
  Bytes both = withIes(&probe, &beacon), beaconOnly = withIes(nullptr, &beacon), none = withIes(nullptr, nullptr);
  auto a = parseBssMessage(both.data(), both.size());
  auto b = parseBssMessage(beaconOnly.data(), beaconOnly.size());
  auto c = parseBssMessage(none.data(), none.size());
  // The message with neither set still gives an entry: a BSSID is enough.
  ASSERT_TRUE(a && b && c);
  // The probe response's elements are taken alone, byte for byte, with nothing of the beacon's
  // appended.
  EXPECT_EQ(a->ies, probe);
  EXPECT_EQ(a->ssid, "Probe");
  EXPECT_EQ(b->ies, beacon);
  EXPECT_EQ(b->ssid, "Beacon");
  EXPECT_TRUE(c->ies.empty());
  EXPECT_EQ(c->ssid, "");
  // Decoded from the same elements; without any nothing is known.
  EXPECT_EQ(a->info.primaryChannel, 6);
  EXPECT_EQ(b->info.primaryChannel, 11);
  EXPECT_EQ(c->info, WirelessInfo{});
}

// A hidden network's probe response names it and carries its suites; its
// beacon, with an empty or zeroed SSID, is what says it hides.
Bytes operator+(Bytes a, const Bytes& b) {
  // The left operand is a copy, so it can be extended and returned without touching the caller's
  // vector.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Nl80211Parse, HiddenFromTheBeaconSuitesFromTheProbeResponse) {
  // One RSN element, 20 bytes of body: version 1 (2 bytes), group suite 00-0F-AC:4 (4), a count of
  // 1 and pairwise suite 4 (6), a count of 1 and AKM suite 8, which is SAE (6), and the
  // capabilities (2). AKM 8 alone is what makes the security "WPA3".
  const Bytes rsn = {48, 20, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 8, 0xC0, 0};
  struct Case {
    Bytes beaconSsid;
    // The beacons' SSIDs are an empty one, one of four zero bytes and the real name. The length of
    // the zeroed one need not match the five letters of the name.
    bool hidden;
  } cases[] = {{{0, 0}, true}, {{0, 4, 0, 0, 0, 0}, true}, {{0, 5, 'S', 'e', 'c', 'r', 't'}, false}};
  for (const Case& k : cases) {
    // The name is whole in the probe response in each case, so ssid must come out as "Secrt" even
    // when the beacon hides it.
    Bytes probe = ies("Secrt", 6) + rsn, beacon = k.beaconSsid + rsn;
    Bytes msg = bssMessage([&](nl_msg* m) {
      nla_put(m, NL80211_BSS_BSSID, 6, kMac);
      nla_put_u32(m, NL80211_BSS_FREQUENCY, 2437);
      nla_put_u16(m, NL80211_BSS_CAPABILITY, 0x0011);
      nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(probe.size()), probe.data());
      nla_put(m, NL80211_BSS_BEACON_IES, int(beacon.size()), beacon.data());
    });
    auto e = parseBssMessage(msg.data(), msg.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ssid, "Secrt");
    EXPECT_EQ(e->info.hidden, k.hidden);
    EXPECT_EQ(e->info.security, "WPA3");
    // Neither set has an HT, VHT or HE operation element, so the width falls back to 20 MHz and
    // the centre is the BSS frequency itself.
    EXPECT_EQ(e->info.width, 20u);
    EXPECT_EQ(e->info.centerFreq, 2437u);
  }
}

TEST(Nl80211Parse, OddAddressesParseAlike) {
  // libnl reads the attribute headers in place; a message that does not
  // start on an aligned address gives the same entry.
  Bytes b = bssMessage(fullBss), s = survey(2437, -95);
  auto want = parseBssMessage(b.data(), b.size());
  ASSERT_TRUE(want);
  // One spare byte in front moves the copy to an odd address, since the vector's own storage
  // starts on an even one. The size passed on is still that of the message, not of the shifted
  // buffer.
  std::vector<uint8_t> shifted(b.size() + 1);
  std::memcpy(shifted.data() + 1, b.data(), b.size());
  EXPECT_EQ(parseBssMessage(shifted.data() + 1, b.size()), want);
  std::vector<uint8_t> shiftedSurvey(s.size() + 1);
  std::memcpy(shiftedSurvey.data() + 1, s.data(), s.size());
  // The extra parentheses keep the macro from splitting the braced value at its comma.
  EXPECT_EQ(parseSurveyMessage(shiftedSurvey.data() + 1, s.size()), (SurveyEntry{2437, -95}));
}

// The message is made by a function, so it is built when its test runs and not while the suite is
// being registered.
struct BadCase {
  const char* what;
  std::function<Bytes()> make;
  bool entry;           // whether an entry comes back at all
  std::string ssid;     // when it does
  uint16_t capability;  // when it does
};

class Nl80211Malformed : public ::testing::TestWithParam<BadCase> {};

// An entry that does come back must have kMac as its address, so a new case that expects one has
// to put kMac in its message. A capability that is missing or too short reads as 0.
TEST_P(Nl80211Malformed, TakesWhatIsWhole) {
  Bytes b = GetParam().make();
  auto e = parseBssMessage(b.data(), b.size());
  ASSERT_EQ(e.has_value(), GetParam().entry);
  if (e) {
    EXPECT_EQ(e->ssid, GetParam().ssid);
    EXPECT_EQ(e->capability, GetParam().capability);
    EXPECT_EQ(std::memcmp(e->bssid.data(), kMac, 6), 0);
  }
}

Bytes cut(Bytes b, size_t keep) {
  // Only the bytes go: the lengths in the message and nest headers keep their old values and now
  // claim more than there is. With keep at 16 nothing but the nlmsghdr is left. A keep above the
  // size would pad with zeros instead.
  b.resize(keep);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Nl80211Malformed,
    ::testing::Values(
        BadCase{"empty", [] { return Bytes{}; }, false, "", 0},
        BadCase{"header only", [] { return cut(bssMessage(fullBss), 16); }, false, "", 0},
        BadCase{"netlink error message",
                [] {
                  Bytes b = bssMessage(fullBss);
                  // nlmsg_type is a 16-bit field at offset 4, behind the 32-bit nlmsg_len. The
                  // rest of the message stays a sound scan result, so the type alone must turn it
                  // away.
                  uint16_t t = NLMSG_ERROR;
                  std::memcpy(b.data() + 4, &t, 2);
                  return b;
                },
                false, "", 0},
        BadCase{"other command",
                [] {
                  Bytes b = bssMessage(fullBss);
                  // The first byte after the netlink header is the generic netlink command.
                  b[NLMSG_HDRLEN] = NL80211_CMD_NEW_SURVEY_RESULTS;
                  return b;
                },
                false, "", 0},
        BadCase{"no BSS nest",
                [] { return build(NL80211_CMD_NEW_SCAN_RESULTS, [](nl_msg* m) { nla_put_u32(m, NL80211_ATTR_IFINDEX, 3); }); },
                false, "", 0},
        BadCase{"no BSSID", [] { return bssMessage([](nl_msg* m) { nla_put_u16(m, NL80211_BSS_CAPABILITY, 1); }); },
                false, "", 0},
        BadCase{"short BSSID", [] { return bssMessage([](nl_msg* m) { nla_put(m, NL80211_BSS_BSSID, 4, kMac); }); },
                false, "", 0},
        BadCase{"BSSID alone", [] { return bssMessage([](nl_msg* m) { nla_put(m, NL80211_BSS_BSSID, 6, kMac); }); },
                true, "", 0},
        BadCase{"cut inside the elements: attribute dropped, the rest kept",
                [] {
                  Bytes b = bssMessage(fullBss);
                  // The last 16 bytes are the age and the signal. The other 4 reach into the
                  // elements attribute, and as padding is at most 3 bytes, at least one byte of
                  // its payload is lost. The capability stands before it and survives.
                  return cut(b, b.size() - 20);
                },
                true, "", 0x0411},
        BadCase{"nest length beyond the message gives what it holds",
                [] {
                  Bytes b = bssMessage(fullBss);
                  // The BSS nest follows the two 8-byte u32 attributes.
                  size_t nest = NLMSG_HDRLEN + GENL_HDRLEN + 16;
                  // An attribute begins with its 16-bit length, so this overwrites the nest's
                  // length and leaves its type alone. 0xFFF0 is 65520 bytes, far past the end; the
                  // parser has to stop at the message's end and still find everything in the nest.
                  uint16_t len = 0xFFF0;
                  std::memcpy(b.data() + nest, &len, 2);
                  return b;
                },
                true, "HomeNet", 0x0411},
        BadCase{"attribute length below its header",
                [] {
                  Bytes b = bssMessage(fullBss);
                  // 16 bytes for the two u32 attributes, then 4 for the nest's own header.
                  size_t first = NLMSG_HDRLEN + GENL_HDRLEN + 16 + 4;  // BSSID inside the nest
                  // A length counts its own 4-byte header, so 2 is impossible and gives no way to
                  // step to the next attribute. Nothing in the nest can be reached, the BSSID
                  // included, hence no entry.
                  uint16_t len = 2;
                  std::memcpy(b.data() + first, &len, 2);
                  return b;
                },
                false, "", 0},
        BadCase{"nlmsg_len larger than the bytes",
                [] {
                  Bytes b = bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    nla_put_u16(m, NL80211_BSS_CAPABILITY, 0x12);
                  });
                  // nlmsg_len is the first 32-bit field. It claims 400 bytes too many, and the
                  // parser must go by the size it is given.
                  uint32_t big = uint32_t(b.size() + 400);
                  std::memcpy(b.data(), &big, 4);
                  return b;
                },
                true, "", 0x12},
        BadCase{"short capability ignored",
                [] {
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    // One byte where a u16 belongs: the capability has to stay 0, not become 0x11
                    // or take in the padding behind it.
                    uint8_t one = 0x11;
                    nla_put(m, NL80211_BSS_CAPABILITY, 1, &one);
                  });
                },
                true, "", 0},
        BadCase{"SSID element longer than its attribute",
                [] {
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    // The element claims 20 bytes and 2 are there. It counts as cut, not
                    // malformed: the entry is kept, without a name.
                    uint8_t ie[] = {0, 20, 'a', 'b'};
                    nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, sizeof ie, ie);
                  });
                },
                true, "", 0},
        BadCase{"beacon elements when the probe response has no SSID",
                [] {
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    // A supported rates element and nothing else, so the probe response is present
                    // but names no network and the name has to be looked up in the beacon.
                    uint8_t rates[] = {1, 1, 0x82};
                    nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, sizeof rates, rates);
                    auto ie = ies("FromBeacon");
                    nla_put(m, NL80211_BSS_BEACON_IES, int(ie.size()), ie.data());
                  });
                },
                true, "FromBeacon", 0},
        BadCase{"SSID of 32 bytes is whole",
                [] {
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    auto ie = ies(std::string(32, 'x'));
                    nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(ie.size()), ie.data());
                  });
                },
                true, std::string(32, 'x'), 0},
        // An SSID element holds at most 32 bytes: one over it is no real network's.
        BadCase{"SSID of 33 bytes is malformed",
                [] {
                  // Unlike a cut SSID element, which costs only the name, an overlong one costs
                  // the whole entry.
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    auto ie = ies(std::string(33, 'x'));
                    nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(ie.size()), ie.data());
                  });
                },
                false, "", 0},
        BadCase{"SSID of 33 bytes in the beacon only is malformed",
                [] {
                  return bssMessage([](nl_msg* m) {
                    nla_put(m, NL80211_BSS_BSSID, 6, kMac);
                    // The probe response is sound and names the network, yet the entry is still
                    // refused: the beacon's SSID is checked even when its name is not needed.
                    auto probe = ies("net");
                    nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(probe.size()), probe.data());
                    auto beacon = ies(std::string(33, 'x'));
                    nla_put(m, NL80211_BSS_BEACON_IES, int(beacon.size()), beacon.data());
                  });
                },
                false, "", 0}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "no BSS nest" becomes
      // "no_BSS_nest". Two descriptions that differ only in punctuation would give the same name,
      // which GoogleTest rejects. The cast is needed because isalnum is undefined for negative
      // values.
      std::string n;
      for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(Nl80211Parse, EveryCutOfARealMessageIsSafe) {
  Bytes full = bssMessage(fullBss);
  // The range takes in both ends: no bytes at all and the whole message.
  for (size_t n = 0; n <= full.size(); ++n) {
    Bytes b(full.begin(), full.begin() + n);  // exact size, so ASan sees any overread
    auto e = parseBssMessage(b.data(), b.size());
    // Whether a given cut yields an entry is left open; one that does must hold the complete
    // BSSID, not part of it.
    if (e) {
      EXPECT_EQ(std::memcmp(e->bssid.data(), kMac, 6), 0);
    }
  }
  // Flipping any one byte never reads out of bounds either.
  for (size_t i = 0; i < full.size(); ++i) {
    Bytes b = full;
    // All eight bits of the byte are inverted. The result goes unchecked, since a changed BSSID
    // byte, for one, rightly gives a different address.
    b[i] ^= 0xFF;
    (void)parseBssMessage(b.data(), b.size());
  }
}

TEST(Nl80211Parse, Survey) {
  Bytes b = survey(2437, -95);
  EXPECT_EQ(parseSurveyMessage(b.data(), b.size()), (SurveyEntry{2437, -95}));

  // A survey without a noise attribute still gives its frequency, with the noise unset and not 0.
  Bytes noNoise = build(NL80211_CMD_NEW_SURVEY_RESULTS, [](nl_msg* m) {
    nlattr* nest = nla_nest_start(m, NL80211_ATTR_SURVEY_INFO);
    nla_put_u32(m, NL80211_SURVEY_INFO_FREQUENCY, 5180);
    nla_nest_end(m, nest);
  });
  EXPECT_EQ(parseSurveyMessage(noNoise.data(), noNoise.size()), (SurveyEntry{5180, std::nullopt}));
  // 20 bytes are the two headers (16 + 4) and no attribute, so there is no frequency to report.
  EXPECT_FALSE(parseSurveyMessage(noNoise.data(), 20));
}

TEST(Nl80211Parse, Interface) {
  Bytes b = build(NL80211_CMD_NEW_INTERFACE, [](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 4);
    // nla_put_string sends the terminating zero as part of the payload; the name must come back
    // without it.
    nla_put_string(m, NL80211_ATTR_IFNAME, "wlp2s0");
    nla_put_u32(m, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
  });
  EXPECT_EQ(parseInterfaceMessage(b.data(), b.size()), (InterfaceEntry{4, "wlp2s0", NL80211_IFTYPE_STATION}));
  // A name without its terminating zero is still bounded by the attribute.
  Bytes raw = build(NL80211_CMD_NEW_INTERFACE, [](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 5);
    // A length of 3 leaves the literal's terminating zero out of the payload.
    nla_put(m, NL80211_ATTR_IFNAME, 3, "mon");
  });
  EXPECT_EQ(parseInterfaceMessage(raw.data(), raw.size())->name, "mon");
}

TEST(Nl80211Parse, ScanEvents) {
  auto event = [](uint8_t cmd, bool withIfindex, bool withBss) {
    return build(cmd, [=](nl_msg* m) {
      if (withIfindex) nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
      if (withBss) {
        nlattr* nest = nla_nest_start(m, NL80211_ATTR_BSS);
        // The length is given outright because the address contains zero bytes, at which a string
        // function would stop.
        nla_put(m, NL80211_BSS_BSSID, 6, "\x02\0\0\0\0\x01");
        nla_nest_end(m, nest);
      }
    });
  };
  using K = ScanEvent::Kind;
  // The kernel uses NEW_SCAN_RESULTS both for the event that ends a scan and for each entry of a
  // dump. The BSS nest tells them apart: with it the message is an entry and no event.
  struct Case {
    const char* what;
    Bytes msg;
    std::optional<ScanEvent> want;
  } cases[] = {
      {"results", event(NL80211_CMD_NEW_SCAN_RESULTS, true, false), ScanEvent{K::Results, 3}},
      {"aborted", event(NL80211_CMD_SCAN_ABORTED, true, false), ScanEvent{K::Aborted, 3}},
      {"a dump's entry", event(NL80211_CMD_NEW_SCAN_RESULTS, true, true), std::nullopt},
      {"no interface", event(NL80211_CMD_NEW_SCAN_RESULTS, false, false), std::nullopt},
      {"scan started", event(NL80211_CMD_TRIGGER_SCAN, true, false), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parseScanEventMessage(c.msg.data(), c.msg.size()), c.want);
    // The netlink header alone takes 16 bytes.
    EXPECT_FALSE(parseScanEventMessage(c.msg.data(), 10));  // cut inside the header
  }
}

// The trigger holds the interface and one SSID to probe for, the empty one:
// an active scan for every network.
TEST(Nl80211Parse, TriggerScanIsActive) {
  // These are bare attributes with no message headers before them, so nla_parse can start at the
  // first byte. The tb entries point into this buffer, which must outlive them.
  Bytes a = triggerScanAttributes(7);
  // Indexed by attribute type, and NL80211_ATTR_MAX is itself a valid type, hence the one extra
  // slot.
  std::array<nlattr*, NL80211_ATTR_MAX + 1> tb{};
  ASSERT_EQ(nla_parse(tb.data(), NL80211_ATTR_MAX, reinterpret_cast<nlattr*>(a.data()), int(a.size()), nullptr), 0);
  ASSERT_TRUE(tb[NL80211_ATTR_IFINDEX]);
  EXPECT_EQ(nla_get_u32(tb[NL80211_ATTR_IFINDEX]), 7u);
  ASSERT_TRUE(tb[NL80211_ATTR_SCAN_SSIDS]);
  std::vector<int> lengths;
  nlattr* ssid;
  int rem;
  nla_for_each_nested(ssid, tb[NL80211_ATTR_SCAN_SSIDS], rem) lengths.push_back(nla_len(ssid));
  // This is a list of one length, 0, and not an empty list: one SSID of no bytes must be there.
  // Without any SSID the kernel would scan passively.
  EXPECT_EQ(lengths, std::vector<int>{0});
}

TEST(Nl80211Parse, HeardSinceWindow) {
  // Dump at 10 000 ms, previous cycle at 6 000 ms.
  EXPECT_TRUE(heardSince(1000, 10000, 6000));
  // Heard at 10000 - 4000 = 6000 ms, exactly at the previous cycle, which still counts.
  EXPECT_TRUE(heardSince(4000, 10000, 6000));
  EXPECT_TRUE(heardSince(4400, 10000, 6000));  // within the slack
  // 4400 ms ago is 400 ms before the previous cycle and passes; 4600 ms ago is 600 ms before it
  // and does not. The slack therefore lies between the two.
  EXPECT_FALSE(heardSince(4600, 10000, 6000));
  // An age greater than the clock's reading: 10000 - 25000 is below zero and must not wrap round
  // into a recent time.
  EXPECT_FALSE(heardSince(25000, 10000, 6000));
}

struct WalkCase {
  const char* what;
  Bytes bytes;
  std::vector<std::pair<uint8_t, size_t>> walked;  // id and body length of each element visited
};

TEST(Elements, WalkStopsAtTheFirstThatDoesNotFit) {
  // An element is two bytes, id and length, and then its body. One with a 255-byte body therefore
  // needs 257 bytes; with 256 it does not fit and is not visited at all, rather than given short.
  const WalkCase cases[] = {
      {"empty", {}, {}},
      {"one empty element", {0, 0}, {{0, 0}}},
      {"three whole", {0, 2, 'a', 'b', 1, 1, 0x82, 3, 1, 6}, {{0, 2}, {1, 1}, {3, 1}}},
      {"repeated ids are all visited", {0, 1, 'a', 0, 1, 'b'}, {{0, 1}, {0, 1}}},
      {"length past the end", {0, 2, 'a', 'b', 1, 9, 0x82}, {{0, 2}}},
      {"a lone id byte", {0, 0, 221}, {{0, 0}}},
      {"body of 255", [] { Bytes b = {221, 255}; b.resize(257, 7); return b; }(), {{221, 255}}},
      {"body of 255, one byte short", [] { Bytes b = {221, 255}; b.resize(256, 7); return b; }(), {}},
  };
  for (const auto& c : cases) {
    Bytes exact = c.bytes;  // exact size, so ASan sees any overread
    std::vector<std::pair<uint8_t, size_t>> walked;
    const uint8_t* end = exact.data() + exact.size();
    for (Element e : Elements(exact.data(), exact.size())) {
      walked.emplace_back(e.id, e.body.size());
      // Matching lengths alone would not show where a body lies, so its end is checked against the
      // buffer's end too.
      EXPECT_LE(e.body.data() + e.body.size(), end) << c.what;
    }
    EXPECT_EQ(walked, c.walked) << c.what;
  }
  // A null pointer gives an empty range whatever length comes with it.
  EXPECT_TRUE(Elements(nullptr, 10).begin() == std::default_sentinel);
}

TEST(Elements, SsidAndChannelLookups) {
  struct Case {
    const char* what;
    Bytes bytes;
    // An empty string means an SSID element of length 0 is there; nullopt means no usable SSID
    // element was found.
    std::optional<std::string> ssid;
    // A lookup sees only what the walk reaches: in the broken-element case id 7 claims 50 bytes,
    // the walk ends there, and the channel 6 behind it stays unfound.
    std::optional<uint8_t> channel;
  } cases[] = {
      {"both", ies("net", 11), "net", 11},
      {"hidden: an empty SSID", {0, 0, 3, 1, 1}, "", 1},
      {"first of two SSIDs and two channels", {0, 1, 'a', 3, 1, 4, 0, 1, 'b', 3, 1, 5}, "a", 4},
      {"an empty DS set is passed over", {3, 0, 3, 1, 9}, std::nullopt, 9},
      {"SSID cut off", {3, 1, 2, 0, 5, 'a'}, std::nullopt, 2},
      {"DS set after a broken element", {0, 1, 'a', 7, 50, 3, 1, 6}, "a", std::nullopt},
      {"SSID of 32 bytes", ies(std::string(32, 'y')), std::string(32, 'y'), std::nullopt},
      {"SSID of 33 bytes: malformed, none", ies(std::string(33, 'y')), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Elements el(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(ssidFromElements(el), c.ssid) << c.what;
    EXPECT_EQ(dsChannelFromElements(el), c.channel) << c.what;
  }
}

TEST(Split, IbssGoesToAdhoc) {
  BssEntry ap, ibss, mesh;
  ap.capability = kCapEss | kCapPrivacy;
  ibss.capability = kCapIbss;
  mesh.capability = 0;  // neither bit: not ad-hoc
  // The last address byte serves as a label, to recognise each entry after the split.
  ap.bssid[5] = 1;
  ibss.bssid[5] = 2;
  mesh.bssid[5] = 3;
  ScanLists l = splitByType({ap, ibss, mesh});
  // The sizes are asserted, not just expected, because the lines below index into the lists.
  ASSERT_EQ(l.managed.size(), 2u);
  ASSERT_EQ(l.adhoc.size(), 1u);
  EXPECT_EQ(l.managed[0].bssid[5], 1);
  // Entries keep their input order within a list: 1 and then 3, with 2 taken out from between
  // them.
  EXPECT_EQ(l.managed[1].bssid[5], 3);
  EXPECT_EQ(l.adhoc[0].bssid[5], 2);
}

}  // namespace
}  // namespace tw
