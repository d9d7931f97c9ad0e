#pragma once
// The files other mapping tools read: WiGLE's CSV, KML for map viewers and
// GPX 1.1 waypoints. Written streaming, a piece at a time; the files are
// platform/files/ExportFiles.h's.
#include <optional>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"
#include "formats/Bytes.h"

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

// Each writes its whole text to sink and returns false once the sink fails.
// leftOut, when given, gets the number of networks without a position,
// which a map cannot place. Any thread.
bool writeWigleCsv(const LogSnapshot& entries, ByteSink& sink);
bool writeKml(const LogSnapshot& entries, ByteSink& sink, size_t* leftOut = nullptr);
bool writeGpx(const LogSnapshot& entries, ByteSink& sink, size_t* leftOut = nullptr);

}  // namespace tw
