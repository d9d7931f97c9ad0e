#pragma once
// The files other mapping tools read: WiGLE's CSV, KML for map viewers and
// GPX 1.1 waypoints. Written streaming and atomically, like the log itself.
#include <optional>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"

namespace tw {

// The position a network is placed at: where it was heard strongest, else
// where it was last heard; nothing when neither is a fix.
struct Coordinates {
  double latitude = 0, longitude = 0;
  double when = 0;  // the date of that position, 0 when unknown
};
std::optional<Coordinates> placeOf(const NetworkRecord& r);

// WiGLE's bracket form: "[WPA2-PSK-CCMP][ESS]", "[WEP][ESS]", "[ESS]", "[IBSS]".
std::string wigleAuthMode(const NetworkRecord& r);
// "2.4 GHz", "5 GHz", "6 GHz": the record's band, else from the channel.
std::string bandOf(const NetworkRecord& r);
// MHz from the channel (and band), 0 when unknown.
int frequencyOf(const NetworkRecord& r);

// One CSV row, line break included.
std::string wigleRow(const NetworkRecord& r);

// Each writes atomically and returns false on failure, with the system's
// reason in why (which the caller tells) or else logged with the file; an
// earlier file is then left as it was. Any thread.
bool saveWigleCsv(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);
bool saveKml(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);
bool saveGpx(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);

}  // namespace tw
