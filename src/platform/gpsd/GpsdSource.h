#pragma once
// gpsd as a position source. On Linux gpsd usually owns the receiver's
// serial port, so the program asks gpsd instead of opening the port itself.
// The reader runs on a thread of the caller's and feeds the same Position
// the serial reader feeds.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/Position.h"

namespace tw {

struct GpsdAddress {
  std::string host, port;
  bool operator==(const GpsdAddress&) const = default;
};

// The entry the port pop-up shows for the local gpsd.
inline constexpr const char* kLocalGpsd = "gpsd (localhost:2947)";

// The gpsd a port name stands for: kLocalGpsd, or "gpsd://HOST:PORT"
// (HOST may be a name, an IPv4 address or an IPv6 address in brackets;
// PORT 1 to 65535). Nothing for a serial port name or a malformed entry.
std::optional<GpsdAddress> parseGpsdName(std::string_view name);

// True when a TCP connection to the address is accepted within `limit`.
bool gpsdAnswers(const GpsdAddress& address, std::chrono::milliseconds limit);

// What the gpsd reader says while it runs; on its thread. The texts are
// string literals.
class GpsdReaderClient {
 public:
  virtual ~GpsdReaderClient() = default;
  virtual void gpsdStatus(const char* text) = 0;
};

// Status texts.
inline constexpr const char* kGpsdConnecting = "Connecting to gpsd...";
inline constexpr const char* kGpsdWorking = "Working...";
inline constexpr const char* kGpsdNoReceiver = "gpsd: no receiver";
inline constexpr const char* kGpsdLost = "gpsd not answering, retrying";
inline constexpr const char* kGpsdStopped = "GPS Stopped";

// Connects, watches TPV (mode, position, altitude, errors, speed, track,
// time) and SKY (satellites used and seen, HDOP) reports and publishes
// them to `position`, until `stop` is 1. When gpsd goes away it says so and
// tries again every `retry`; waits are at most `wait` long, so a stop is
// seen within about that. `running` is true while it is inside its loop.
void runGpsd(const GpsdAddress& address, Position& position, const std::atomic<int>& stop,
             std::atomic<bool>& running, GpsdReaderClient& client,
             std::chrono::milliseconds wait = std::chrono::seconds(2),
             std::chrono::milliseconds retry = std::chrono::seconds(3));

// A fix in decimal degrees as NMEA writes it: (ddmm.mmmm, letter).
std::pair<double, char> nmeaLatitude(double degrees);
std::pair<double, char> nmeaLongitude(double degrees);

}  // namespace tw
