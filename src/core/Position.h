#pragma once
// The current GPS fix and the texts records and the GPS window show.
//
// The position is kept as the receiver writes it (NMEA degrees and minutes
// run together, hemisphere as a letter), in double precision. Records carry
// it only while it is fresh: a position with no new fix for kStaleAfter is
// stale, and records then get the same texts as with the GPS off.
//
// One source writes at a time (the serial reader or the gpsd thread); the
// GUI thread and the updater read. The fix is shared through a sequence
// lock over atomic words: a reader always sees one whole fix, never half of
// two, and nobody waits on a lock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Nmea.h"

namespace tw {

struct Fix {
  double lat = 0, lon = 0;  // ddmm.mmmm / dddmm.mmmm
  char ns = 'N', ew = 'E';
  int8_t mode = 0;        // 0 none, 2 2D, 3 3D
  int16_t satsUsed = -1;  // -1 unknown
  int16_t satsSeen = -1;
  double hdop = -1;       // < 0 unknown, also the others below
  double altitude = -1e9;  // metres above mean sea level; <= -1e8 unknown
  double speedKnots = -1;
  double courseDeg = -1;
  double eph = -1, epv = -1;  // metres (gpsd)
  char utc[24] = {};          // "2026-03-26 03:15:18" or "03:15:18" without a date
  int64_t fixAtMs = -1;       // Position's clock when the position last came; -1 never
};

class Position {
 public:
  static constexpr std::chrono::seconds kStaleAfter{10};
  using Clock = int64_t (*)();  // milliseconds, monotonic

  Position() { store(Fix{}); }

  // The serial step: `chunk` holds `count` bytes of one read. Lines are
  // joined across reads; only the source's one thread may call it.
  void scanSentence(const char* chunk, size_t count);
  // One sentence's report, as the serial step applies it.
  void apply(const nmea::Report& report);
  // A whole fix from another source (gpsd); its fixAtMs is set here when
  // `newPosition`.
  void publish(Fix fix, bool newPosition);

  Fix snapshot() const;
  // Seconds since the last position, or -1 when there was none.
  int64_t ageSeconds() const;
  bool fresh() const;

  // Record texts: the no-position texts unless the position is fresh.
  std::string getLatitude() const;       // "N 4807.038000"
  std::string getLongitude() const;      // "E 1131.000000"
  std::string positionAsString() const;  // "N 4807.038000 E 1131.000000"
  // Window texts: "4807.038000 N", or "No fix" / "Stale (12s)".
  std::string windowLatitude() const;
  std::string windowLongitude() const;
  // "No fix", "Stale (12s)", "2D" or "3D".
  std::string fixText() const;

  void wake();           // no position (start-up)
  void resetForStart();  // a reader starts: no position, nothing half read
  void resetForStop();   // a reader stops on request

  double lat() const { return snapshot().lat; }
  double lon() const { return snapshot().lon; }
  char nsdir() const { return snapshot().ns; }
  char ewdir() const { return snapshot().ew; }

  // Sentences dropped for a failing checksum since the last wake.
  uint64_t droppedSentences() const { return dropped_.load(std::memory_order_relaxed); }

  // Tests move time along.
  void setClock(Clock clock) { clock_.store(clock); }
  int64_t nowMs() const { return clock_.load()(); }

  static std::string letterNumber(char letter, double value);  // "N 4807.038000"

 private:
  static constexpr size_t kWords = (sizeof(Fix) + 7) / 8;
  void store(const Fix& fix);

  std::atomic<uint64_t> seq_{0};
  std::atomic<uint64_t> words_[kWords] = {};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<Clock> clock_{&steadyMs};
  static int64_t steadyMs();

  // The serial step's own state: touched by the source's thread only.
  nmea::LineAssembler lines_;
  Fix pending_;
  bool gsaMode_ = false;
  int16_t seenByTalker_[8] = {};
};

}  // namespace tw
