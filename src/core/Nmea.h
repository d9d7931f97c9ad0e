#pragma once
// NMEA 0183 sentences from a GPS receiver: bytes in, values out. Pure
// functions and a line assembler; nothing here keeps the current position.
//
// Fix sentences (GGA) are taken from every talker a receiver uses for a
// combined or single-system fix: GP, GN, GL, GA, GB, BD, GQ. RMC gives the
// position only with status A; RMC and VTG give speed, course, date and time;
// GSA the fix type, GSV the satellites in view. Each of these five has a
// least number of fields; a shorter one was cut short and is malformed.
// A sentence whose "*hh" checksum fails is dropped; one without a checksum
// is read (many receivers of the serial era send none).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::nmea {

// What one sentence says. Each optional is set only when the sentence
// carries that field with a readable value.
struct Report {
  enum class Kind { Other, Gga, Rmc, Vtg, Gsa, Gsv };
  Kind kind = Kind::Other;
  int talker = 0;  // index in "GP GN GL GA GB BD GQ"
  // The position as NMEA writes it: degrees x 100 plus minutes, and the
  // hemisphere letter. Set only for a sentence that reports a fix (GGA
  // quality above 0, RMC status A) with both coordinates and letters.
  std::optional<double> lat, lon;
  char ns = 'N', ew = 'E';
  std::optional<int> quality;      // GGA: 0 no fix, 1 GPS, 2 DGPS, ...
  std::optional<int> satellites;   // GGA: in use
  std::optional<double> hdop;      // GGA
  std::optional<double> altitude;  // GGA: metres above mean sea level
  std::optional<double> speedKnots, courseDeg;  // RMC, VTG
  std::optional<std::string> utcTime;  // "hhmmss.ss" as sent (GGA, RMC)
  std::optional<std::string> utcDate;  // "ddmmyy" as sent (RMC)
  bool noFix = false;                  // GGA quality 0 or RMC status V
  std::optional<int> mode;             // GSA: 1 none, 2 2D, 3 3D
  std::optional<int> inView;           // GSV: satellites in view of this talker
};

enum class Verdict {
  Used,         // a sentence this module reads; see the report
  Ignored,      // well formed but of no interest (GSV, GSA, proprietary, ...)
  BadChecksum,  // "*hh" present and wrong, or not two hex digits
  Malformed,    // not a sentence at all (noise), or one of ours cut short
};

struct Parsed {
  Verdict verdict = Verdict::Malformed;
  Report report;
};

// One line, with or without its CR LF. Leading noise before the '$' is
// skipped, so a line that picked up garbage at the start still counts.
Parsed parseSentence(std::string_view line);

// True when `line` carries "*hh" and it matches the XOR of the bytes
// between '$' and '*'; nothing when there is no checksum.
std::optional<bool> checksumMatches(std::string_view line);

// Joins the chunks of successive reads into whole lines. A line longer than
// kMaxLine is noise: it is dropped whole, and the assembler never holds more
// than kMaxLine bytes.
class LineAssembler {
 public:
  static constexpr size_t kMaxLine = 255;

  // Calls `onLine(std::string_view)` for each line completed by `bytes`
  // (without its line feed).
  template <class F>
  void feed(std::string_view bytes, F&& onLine) {
    for (char c : bytes) {
      if (c == '\n') {
        if (!overlong_) onLine(std::string_view(buf_, size_));
        size_ = 0;
        overlong_ = false;
      } else if (size_ < kMaxLine) {
        buf_[size_++] = c;
      } else {
        overlong_ = true;
      }
    }
  }
  void clear() {
    size_ = 0;
    overlong_ = false;
  }

 private:
  char buf_[kMaxLine];
  size_t size_ = 0;
  bool overlong_ = false;
};

}  // namespace tw::nmea
