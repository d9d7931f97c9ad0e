/*
 * Reads positions from gpsd and publishes them until told to stop. parseGpsdName turns a port name
 * into an address; runGpsd then probes that address with gpsdAnswers, opens a libgps session and
 * loops over its reports. Each report updates one local Fix through take, and the whole Fix is
 * published, so values from different reports end up side by side. A lost session is thrown away
 * and a new one is tried after a pause. The stop flag is polled in both loops and in the pause;
 * the value 1 means stop.
 */
#include "platform/gpsd/GpsdSource.h"

#include <fcntl.h>
#include <gps.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>

namespace tw {
namespace {

using Ms = std::chrono::milliseconds;

// Sleeps `total` in short steps; false when a stop came meanwhile.
bool pause(const std::atomic<int>& stop, Ms total) {
  // The steady clock keeps the pause right when the system time is changed. Steps of at most 50 ms
  // bound how long a stop goes unseen.
  const auto end = std::chrono::steady_clock::now() + total;
  while (stop.load() != 1) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(Ms(50), end - now));
  }
  return false;
}

// Degrees and minutes share one number: -33.5 gives 33 * 100 + 0.5 * 60 = 3330.0 with the minus
// letter. The sign lives only in the letter, and zero takes the plus one.
std::pair<double, char> nmeaForm(double degrees, char plus, char minus) {
  const double a = std::fabs(degrees);
  const double whole = std::floor(a);
  return {whole * 100.0 + (a - whole) * 60.0, degrees < 0 ? minus : plus};
}

void utcOf(const timespec_t& t, char (&out)[24]) {
  // Without a usable time the old text stays in place. The format needs 20 bytes with its final
  // zero for a four-digit year, so it fits the 24.
  if (t.tv_sec <= 0) return;
  std::tm tm{};
  const time_t s = t.tv_sec;
  if (!gmtime_r(&s, &tm)) return;
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
}

// Closes the session on every way out of a round, but only once open is set: a gps_open that
// failed leaves nothing to close.
struct GpsData {
  gps_data_t data{};
  bool open = false;
  char message[16384];  // the last report's text; a SKY of many satellites runs to a few kB
  ~GpsData() {
    if (open) gps_close(&data);
  }
};

// Takes what the report just read says into `fix`; true when it gave a new
// position.
bool take(const gps_data_t& d, Fix& fix) {
  bool moved = false;
  // The mask tells which values this report carries. The others keep what an earlier report gave,
  // and a value that is not finite is treated as not given.
  const gps_mask_t set = d.set;
  if (set & MODE_SET) fix.mode = static_cast<int8_t>(d.fix.mode >= MODE_2D ? d.fix.mode : 0);
  if ((set & LATLON_SET) && d.fix.mode >= MODE_2D && std::isfinite(d.fix.latitude) &&
      std::isfinite(d.fix.longitude) && std::fabs(d.fix.latitude) <= 90 && std::fabs(d.fix.longitude) <= 180) {
    std::tie(fix.lat, fix.ns) = nmeaLatitude(d.fix.latitude);
    std::tie(fix.lon, fix.ew) = nmeaLongitude(d.fix.longitude);
    moved = true;
  }
  if ((set & ALTITUDE_SET) && std::isfinite(d.fix.altMSL)) fix.altitude = d.fix.altMSL;
  // gpsd gives metres per second: 10 m/s becomes 10 * 3600 / 1852, about 19.4 knots.
  if ((set & SPEED_SET) && std::isfinite(d.fix.speed)) fix.speedKnots = d.fix.speed * 3600.0 / 1852.0;
  if ((set & TRACK_SET) && std::isfinite(d.fix.track)) fix.courseDeg = d.fix.track;
  if ((set & HERR_SET) && std::isfinite(d.fix.eph)) fix.eph = d.fix.eph;
  if ((set & VERR_SET) && std::isfinite(d.fix.epv)) fix.epv = d.fix.epv;
  if (set & TIME_SET) utcOf(d.fix.time, fix.utc);
  if (set & SATELLITE_SET) {
    fix.satsUsed = static_cast<int16_t>(d.satellites_used);
    fix.satsSeen = static_cast<int16_t>(d.satellites_visible);
    if (std::isfinite(d.dop.hdop)) fix.hdop = d.dop.hdop;
  }
  return moved;
}

}  // namespace

std::pair<double, char> nmeaLatitude(double degrees) { return nmeaForm(degrees, 'N', 'S'); }
std::pair<double, char> nmeaLongitude(double degrees) { return nmeaForm(degrees, 'E', 'W'); }

std::optional<GpsdAddress> parseGpsdName(std::string_view name) {
  if (name == kLocalGpsd) return GpsdAddress{"localhost", "2947"};
  constexpr std::string_view scheme = "gpsd://";
  if (name.substr(0, scheme.size()) != scheme) return std::nullopt;
  name.remove_prefix(scheme.size());
  std::string_view host, port;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    if (close == std::string_view::npos || close + 1 >= name.size() || name[close + 1] != ':') return std::nullopt;
    host = name.substr(1, close - 1);
    port = name.substr(close + 2);
  } else {
    const size_t colon = name.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = name.substr(0, colon);
    port = name.substr(colon + 1);
    // Without brackets a second colon leaves it unclear where the port starts, so the name is
    // refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
      return std::nullopt;
  int n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || n < 1 || n > 65535)
    return std::nullopt;
  return GpsdAddress{std::string(host), std::to_string(n)};
}

bool gpsdAnswers(const GpsdAddress& address, Ms limit) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  // One deadline serves all the addresses the name resolves to; a slow first one leaves less time
  // for the next.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
      // A connect still under way shows its end by the socket becoming writable, for failure as
      // well as success; SO_ERROR tells which.
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1 &&
           getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

void runGpsd(const GpsdAddress& address, Position& position, const std::atomic<int>& stop,
             std::atomic<bool>& running, GpsdReaderClient& client, Ms wait, Ms retry) {
  position.resetForStart();
  running.store(true);
  const char* shown = nullptr;
  auto say = [&](const char* text) {
    // Compares pointers, not characters: the texts are shared constants, so the same status has
    // the same address and is reported once in a row.
    if (text != shown) client.gpsdStatus(text);
    shown = text;
  };
  say(kGpsdConnecting);
  while (stop.load() != 1) {
    // gps_open connects without a deadline: it is called only once the
    // address has answered, so an unreachable host cannot hold the stop.
    auto gps = std::make_unique<GpsData>();
    if (!gpsdAnswers(address, wait) || gps_open(address.host.c_str(), address.port.c_str(), &gps->data) != 0) {
      say(kGpsdLost);
      if (!pause(stop, retry)) break;
      continue;
    }
    gps->open = true;
    gps_stream(&gps->data, WATCH_ENABLE | WATCH_JSON, nullptr);
    // Starts from what is already published, so that a report with only satellites, say, does not
    // wipe out the last position.
    Fix fix = position.snapshot();
    bool device = false;
    while (stop.load() != 1) {
      errno = 0;
      // The wait is in milliseconds and gps_waiting takes microseconds: 2000 becomes 2000000.
      if (!gps_waiting(&gps->data, static_cast<int>(wait.count() * 1000))) {
        // Silence is not an error (a closed connection shows in the read),
        // but a wait that fails must not turn into a busy loop.
        if (errno != 0 && errno != EINTR) break;
        continue;
      }
      errno = 0;
      gps->message[0] = '\0';
      if (gps_read(&gps->data, gps->message, sizeof gps->message) < 0) break;
      const gps_data_t& d = gps->data;
      // A device going away is reported as "activated":0, which this
      // libgps does not read as a DEVICE report: it is told by its text.
      const std::string_view text(gps->message);
      if (text.find("\"class\":\"DEVICE\"") != std::string_view::npos &&
          text.find("\"activated\":0") != std::string_view::npos) {
        device = false;
        say(kGpsdNoReceiver);
        continue;
      }
      if (d.set & DEVICELIST_SET) device = d.devices.ndevices > 0;
      if (d.set & DEVICE_SET) device = d.dev.activated.tv_sec != 0 || d.dev.activated.tv_nsec != 0;
      if (d.set & (MODE_SET | LATLON_SET | SATELLITE_SET | TIME_SET)) {
        // Data from a receiver proves there is one, whatever the device reports said before.
        device = true;
        const bool moved = take(d, fix);
        position.publish(fix, moved);
        // Takes over the fix time held by the position after a move, so that later publishes
        // without a move carry that time and not an older one.
        if (moved) fix.fixAtMs = position.snapshot().fixAtMs;
      }
      say(device ? kGpsdWorking : kGpsdNoReceiver);
    }
    if (stop.load() == 1) break;
    say(kGpsdLost);
    gps.reset();
    if (!pause(stop, retry)) break;
  }
  // The flag and the position are settled before the last status goes out, so a client acting on
  // it finds both in their stopped state.
  running.store(false);
  position.resetForStop();
  client.gpsdStatus(kGpsdStopped);
}

}  // namespace tw
