#pragma once
// The real wireless sources on Linux: the kernel's nl80211 scan results, a
// replayed 802.11 capture file, and a live monitor-mode interface.
#include <memory>
#include <string>

#include "core/WirelessSource.h"

namespace tw {

// iface may be empty: the first station interface is taken at attach.
std::unique_ptr<WirelessSource> makeNl80211Source(const std::string& iface);
// The file is read at construction; an unreadable one makes isAvailable() false.
std::unique_ptr<WirelessSource> makePcapSource(const std::string& file);
// Capture starts at attach; needs CAP_NET_RAW.
std::unique_ptr<WirelessSource> makeMonitorSource(const std::string& iface);

}  // namespace tw
