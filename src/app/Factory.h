#pragma once
// The source a command-line spec names.
#include <memory>
#include <string>

#include "core/WirelessSource.h"

namespace tw {

// "KIND[:ARG]": nl80211[:IFACE], pcap:FILE, monitor:IFACE, sim[:SEED].
// Returns null and sets error for an unknown kind or a malformed spec.
std::unique_ptr<WirelessSource> makeWirelessSource(const std::string& spec, std::string* error);

}  // namespace tw
