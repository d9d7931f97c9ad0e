/*
 * Merges receiver sentences into one current fix and hands it to other threads as numbers or text.
 * Serial bytes are joined into lines, parsed and folded into a private working fix, which is then
 * copied into atomic words guarded by a sequence counter; a whole fix from another source enters
 * at publish. Readers copy the words out and judge them by the age of the position's stamp, so the
 * texts turn stale by time alone, with no further write.
 */
#include "core/Position.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace tw {
namespace {

// store and snapshot move a Fix through memcpy as plain words, so a member such as std::string
// must not be added to it.
static_assert(std::is_trivially_copyable_v<Fix>);

// Numbers are written with a full stop whatever locale Qt picked up from
// the environment: to_chars never looks at the locale.
std::string fixed6(double value) {
  // Room for the longest double in fixed form: a sign, 309 digits, the point and 6 decimals make
  // 317 characters.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc()) return "0.000000";
  return std::string(buf, end);
}

std::string staleText(int64_t age) { return "Stale (" + std::to_string(age) + "s)"; }

// "hhmmss.ss" and "ddmmyy" as the receiver sent them, in the window's form.
void utcText(const std::string& time, const std::optional<std::string>& date, char (&out)[24]) {
  // Checks just the first n characters, so "031518.00" passes for n = 6 and its fraction is
  // ignored.
  auto digits = [](const std::string& s, size_t n) {
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (s[i] < '0' || s[i] > '9') return false;
    return true;
  };
  // A malformed time leaves out untouched, so the earlier text stays. With both parts good,
  // "031518.00" and "260326" give "2026-03-26 03:15:18", 19 characters and the terminator.
  if (!digits(time, 6)) return;
  if (date && digits(*date, 6))
    std::snprintf(out, sizeof out, "20%.2s-%.2s-%.2s %.2s:%.2s:%.2s", date->c_str() + 4, date->c_str() + 2,
                  date->c_str(), time.c_str(), time.c_str() + 2, time.c_str() + 4);
  else
    std::snprintf(out, sizeof out, "%.2s:%.2s:%.2s", time.c_str(), time.c_str() + 2, time.c_str() + 4);
}

}  // namespace

int64_t Position::steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Position::letterNumber(char letter, double value) { return std::string(1, letter) + ' ' + fixed6(value); }

void Position::store(const Fix& fix) {
  // Zeroed because sizeof(Fix) need not fill the last word.
  uint64_t w[kWords] = {};
  std::memcpy(w, &fix, sizeof fix);
  // Writers take the sequence from even to odd; a second writer waits for
  // the first (there is one source at a time, so this never spins long).
  uint64_t s = seq_.load(std::memory_order_relaxed);
  for (;;) {
    // Odd means another store is under way. When the exchange below fails, it reloads s itself.
    if (s & 1) {
      s = seq_.load(std::memory_order_relaxed);
      continue;
    }
    if (seq_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) break;
  }
  // Keeps the odd sequence ahead of the new words: a reader that picked up a new word then finds
  // the sequence changed and tries again.
  std::atomic_thread_fence(std::memory_order_release);
  for (size_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_relaxed);
  // Even again, say 4, 5, then 6. The release pairs with the acquire load in snapshot, which makes
  // the words visible along with the number.
  seq_.store(s + 2, std::memory_order_release);
}

Fix Position::snapshot() const {
  uint64_t w[kWords];
  for (;;) {
    const uint64_t before = seq_.load(std::memory_order_acquire);
    if (before & 1) continue;
    for (size_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
    // Holds the word loads before the second look at the sequence; without it a torn copy could
    // pass the comparison.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == before) break;
  }
  Fix fix;
  std::memcpy(&fix, w, sizeof fix);
  return fix;
}

void Position::publish(Fix fix, bool newPosition) {
  // Without a new position the caller's stamp stands, so speed or satellite news does not make an
  // old position look fresh.
  if (newPosition) fix.fixAtMs = nowMs();
  store(fix);
}

void Position::scanSentence(const char* chunk, size_t count) {
  if (!chunk || count == 0) return;
  lines_.feed(std::string_view(chunk, count), [this](std::string_view line) {
    nmea::Parsed p = nmea::parseSentence(line);
    if (p.verdict == nmea::Verdict::BadChecksum) dropped_.fetch_add(1, std::memory_order_relaxed);
    if (p.verdict == nmea::Verdict::Used) apply(p.report);
  });
}

void Position::apply(const nmea::Report& r) {
  using K = nmea::Report::Kind;
  Fix& f = pending_;
  bool moved = false;
  // Latitude and longitude are taken together or not at all, so a pair never mixes two sentences.
  if (r.lat && r.lon) {
    f.lat = *r.lat;
    f.lon = *r.lon;
    f.ns = r.ns;
    f.ew = r.ew;
    moved = true;
  }
  switch (r.kind) {
    case K::Gga:
      if (r.satellites) f.satsUsed = static_cast<int16_t>(*r.satellites);
      if (r.hdop) f.hdop = *r.hdop;
      if (r.altitude) f.altitude = *r.altitude;
      if (r.utcTime) utcText(*r.utcTime, std::nullopt, f.utc);
      // Without GSA the fix type follows from what the fix sentence holds.
      if (!gsaMode_) f.mode = r.noFix ? 0 : (r.altitude ? 3 : 2);
      break;
    case K::Rmc:
      if (r.speedKnots) f.speedKnots = *r.speedKnots;
      if (r.courseDeg) f.courseDeg = *r.courseDeg;
      if (r.utcTime) utcText(*r.utcTime, r.utcDate, f.utc);
      break;
    case K::Vtg:
      if (r.speedKnots) f.speedKnots = *r.speedKnots;
      if (r.courseDeg) f.courseDeg = *r.courseDeg;
      break;
    case K::Gsa:
      // From the first GSA mode on, GGA no longer sets the fix type until a reset. Modes other
      // than 2 and 3 become 0.
      if (r.mode) {
        gsaMode_ = true;
        f.mode = static_cast<int8_t>(*r.mode >= 2 && *r.mode <= 3 ? *r.mode : 0);
      }
      break;
    case K::Gsv:
      // The bounds protect the array index and the sum: 8 talkers at 999 make 7992, which fits 16
      // bits. A talker's new count replaces its old one: 9 and 7 give 16, and a later 8 for the 9
      // gives 15.
      if (r.inView && *r.inView >= 0 && *r.inView < 1000 && r.talker >= 0 && r.talker < 8) {
        seenByTalker_[r.talker] = static_cast<int16_t>(*r.inView);
        int sum = 0;
        for (int16_t n : seenByTalker_) sum += n;
        f.satsSeen = static_cast<int16_t>(sum);
      }
      break;
    case K::Other:
      break;
  }
  publish(f, moved);
  // publish stamped its own copy; the stamp is brought back so that the next sentence without a
  // position passes it on instead of -1.
  if (moved) f.fixAtMs = snapshot().fixAtMs;
}

int64_t Position::ageSeconds() const {
  const int64_t at = snapshot().fixAtMs;
  if (at < 0) return -1;
  const int64_t age = nowMs() - at;
  // Whole seconds, rounded down: 12999 ms is 12.
  return age < 0 ? 0 : age / 1000;
}

bool Position::fresh() const {
  const int64_t at = snapshot().fixAtMs;
  // The limit itself is stale: 9999 ms is fresh, 10000 ms is not.
  return at >= 0 && nowMs() - at < std::chrono::milliseconds(kStaleAfter).count();
}

std::string Position::getLatitude() const {
  const Fix f = snapshot();
  return fresh() ? letterNumber(f.ns, f.lat) : letterNumber('N', 0);
}

std::string Position::getLongitude() const {
  const Fix f = snapshot();
  return fresh() ? letterNumber(f.ew, f.lon) : letterNumber('E', 0);
}

std::string Position::positionAsString() const { return getLatitude() + ' ' + getLongitude(); }

std::string Position::windowLatitude() const {
  const Fix f = snapshot();
  if (f.fixAtMs < 0) return "No fix";
  if (!fresh()) return staleText(ageSeconds());
  return fixed6(f.lat) + ' ' + f.ns;
}

std::string Position::windowLongitude() const {
  const Fix f = snapshot();
  if (f.fixAtMs < 0) return "No fix";
  if (!fresh()) return staleText(ageSeconds());
  return fixed6(f.lon) + ' ' + f.ew;
}

std::string Position::fixText() const {
  const Fix f = snapshot();
  if (f.fixAtMs < 0) return "No fix";
  if (!fresh()) return staleText(ageSeconds());
  // Even a fresh position reads "No fix" here while the mode is 0.
  return f.mode == 3 ? "3D" : f.mode == 2 ? "2D" : "No fix";
}

// Besides the shared fix this clears the serial step's unsynchronised state, so scanSentence must
// not run meanwhile. Clearing pending_ matters too: the next sentence would otherwise publish the
// old position again.
void Position::wake() {
  lines_.clear();
  pending_ = Fix{};
  gsaMode_ = false;
  for (int16_t& n : seenByTalker_) n = 0;
  store(pending_);
  dropped_.store(0, std::memory_order_relaxed);
}

// Unlike wake, keeps the count of dropped sentences, which therefore runs on across reader
// restarts.
void Position::resetForStart() {
  lines_.clear();
  pending_ = Fix{};
  gsaMode_ = false;
  for (int16_t& n : seenByTalker_) n = 0;
  store(pending_);
}

void Position::resetForStop() { resetForStart(); }

}  // namespace tw
