#pragma once
// Our date values (seconds since 1970-01-01 UTC, as Value::date holds them)
// and the calendar: the one place where dates become texts and texts dates,
// for the property lists, the JSON lines, the wi-scan export and the tables.
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// A day and a time of day as a clock shows them.
struct CivilTime {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const CivilTime&) const = default;
};

// Whole seconds, fractions dropped toward the past. Nothing for a value that
// is not finite or lies outside the years 1 to 9999.
std::optional<CivilTime> civilUtc(double seconds);
// The same in the local time zone.
std::optional<CivilTime> civilLocal(double seconds);
// Back to a date value: a day past the end of its month runs on into the
// next month, second 60 into the next minute.
double secondsOf(const CivilTime& utc);

// "2003-06-14T14:05:00Z", UTC; a value outside the years 1 to 9999 is written
// as the epoch, so a document never breaks.
std::string isoDateText(double seconds);
// Exactly that form: 20 characters, digits where digits belong.
std::optional<double> parseIsoDate(std::string_view text);

std::string dayText(const CivilTime& t);         // "2003-06-14"
std::string clockText(const CivilTime& t);       // "14:05:00"
std::string twelveHourText(const CivilTime& t);  // "02:05PM 06/14/03"

}  // namespace tw
