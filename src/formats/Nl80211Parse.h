#pragma once
// Reading the kernel's nl80211 replies from raw message bytes. Every length
// is checked against the bytes at hand and every attribute but the one that
// names the entry is optional, so these take anything, including truncated
// or hostile input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Bss.h"

namespace tw {

// One NL80211_CMD_NEW_SCAN_RESULTS message (starting at its nlmsghdr).
// nullopt unless it carries a BSS with a whole 6-byte BSSID. The elements are
// the probe response's, or the beacon's when the kernel holds no other.
std::optional<BssEntry> parseBssMessage(const uint8_t* data, size_t len);

struct SurveyEntry {
  uint32_t frequency = 0;
  std::optional<int> noiseDbm;
  bool operator==(const SurveyEntry&) const = default;
};
// One NL80211_CMD_NEW_SURVEY_RESULTS message; nullopt without a frequency.
std::optional<SurveyEntry> parseSurveyMessage(const uint8_t* data, size_t len);

struct InterfaceEntry {
  uint32_t ifindex = 0;
  std::string name;
  uint32_t type = 0;  // enum nl80211_iftype
  bool operator==(const InterfaceEntry&) const = default;
};
// One NL80211_CMD_NEW_INTERFACE message; nullopt without an ifindex.
std::optional<InterfaceEntry> parseInterfaceMessage(const uint8_t* data, size_t len);

// What the kernel announces on nl80211's "scan" multicast group when a scan
// ends: fresh results to read, or the scan was given up. nullopt for any
// other message or one without an interface index.
struct ScanEvent {
  enum class Kind { Results, Aborted };
  Kind kind = Kind::Results;
  uint32_t ifindex = 0;
  bool operator==(const ScanEvent&) const = default;
};
std::optional<ScanEvent> parseScanEventMessage(const uint8_t* data, size_t len);

// The attributes of an NL80211_CMD_TRIGGER_SCAN for one interface, to follow
// the generic-netlink header. They hold the wildcard (empty) SSID, which makes
// it an active scan: probe requests go out, so access points with long beacon
// intervals answer at once (the kernel still only listens where probing is
// not allowed).
std::vector<uint8_t> triggerScanAttributes(uint32_t ifindex);

// Whether a BSS last heard seenMsAgo before a dump at nowMs counts as heard
// since windowStartMs (all on one monotonic clock); slackMs absorbs the
// difference between the kernel's clock and ours.
bool heardSince(uint32_t seenMsAgo, int64_t nowMs, int64_t windowStartMs, int64_t slackMs = 500);

}  // namespace tw
