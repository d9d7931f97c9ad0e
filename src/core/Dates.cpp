/*
 * Converts between epoch seconds, calendar fields and fixed-width texts. Both civil conversions go
 * through wholeSeconds first, which floors the value and refuses years outside 1 to 9999, so the
 * integer casts that follow cannot overflow. The text functions format a CivilTime through
 * appendPadded; parseIsoDate goes the other way, checking shape and ranges before it hands the
 * fields to secondsOf.
 */
#include "core/Dates.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace tw {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr double kFirstSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

// Whole seconds in the years 1 to 9999, or nothing.
std::optional<int64_t> wholeSeconds(double seconds) {
  // Flooring, not truncating, puts -0.5 at -1, the last second of 1969. NaN and the infinities
  // pass through floor unchanged and fail the isfinite test.
  double fl = std::floor(seconds);
  if (!std::isfinite(fl) || fl < kFirstSecond || fl > kLastSecond) return std::nullopt;
  return static_cast<int64_t>(fl);
}

void appendPadded(std::string& out, int64_t n, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n < 0 ? -n : n);
  (void)ec;
  // The width counts digits only and the sign comes on top: -5 at width 2 gives "-05".
  if (n < 0) out += '-';
  for (auto len = end - buf; len < width; ++len) out += '0';
  out.append(buf, end);
}

}  // namespace

std::optional<CivilTime> civilUtc(double seconds) {
  auto whole = wholeSeconds(seconds);
  if (!whole) return std::nullopt;
  const std::chrono::sys_seconds t{std::chrono::seconds{*whole}};
  const sys_days day = std::chrono::floor<days>(t);
  const std::chrono::year_month_day ymd{day};
  // Since day was floored, this difference is never negative: for t = -1 the day is 1969-12-31 and
  // the rest 86399 seconds, 23:59:59.
  const std::chrono::hh_mm_ss hms{t - day};
  return CivilTime{int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                   static_cast<unsigned>(hms.hours().count()), static_cast<unsigned>(hms.minutes().count()),
                   static_cast<unsigned>(hms.seconds().count())};
}

std::optional<CivilTime> civilLocal(double seconds) {
  // No time zone database in this standard library: the C library's local time.
  auto whole = wholeSeconds(seconds);
  if (!whole) return std::nullopt;
  const auto t = static_cast<std::time_t>(*whole);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return CivilTime{tm.tm_year + 1900,
                   static_cast<unsigned>(tm.tm_mon + 1),
                   static_cast<unsigned>(tm.tm_mday),
                   static_cast<unsigned>(tm.tm_hour),
                   static_cast<unsigned>(tm.tm_min),
                   static_cast<unsigned>(tm.tm_sec)};
}

double secondsOf(const CivilTime& c) {
  // Counting from the first of the month keeps the date valid whatever c.day is: 31 February 2023
  // is 1 February plus 30 days, 3 March.
  const sys_days first = std::chrono::year{c.year} / std::chrono::month{c.month} / std::chrono::day{1};
  const int64_t day = (first + days{c.day} - days{1}).time_since_epoch().count();
  return static_cast<double>(day * 86400 + c.hour * 3600 + c.minute * 60 + c.second);
}

std::string isoDateText(double seconds) {
  const CivilTime t = civilUtc(seconds).value_or(CivilTime{});
  std::string out = dayText(t);
  out += 'T';
  out += clockText(t);
  out += 'Z';
  return out;
}

std::optional<double> parseIsoDate(std::string_view t) {
  // The length test comes first, so the fixed positions read after it exist.
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
    return std::nullopt;
  auto num = [&](size_t at, size_t len, unsigned& out) {
    out = 0;
    for (size_t k = at; k < at + len; ++k) {
      if (t[k] < '0' || t[k] > '9') return false;
      out = out * 10 + static_cast<unsigned>(t[k] - '0');
    }
    return true;
  };
  unsigned year = 0;
  CivilTime c;
  if (!num(0, 4, year) || !num(5, 2, c.month) || !num(8, 2, c.day) || !num(11, 2, c.hour) || !num(14, 2, c.minute) ||
      !num(17, 2, c.second))
    return std::nullopt;
  // Day 31 passes in any month and second 60 in any minute; secondsOf carries both over, so
  // 23:59:60 becomes the next midnight.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || c.second > 60)
    return std::nullopt;
  c.year = static_cast<int>(year);
  return secondsOf(c);
}

namespace {

// "a<sep>bb<sep>cc", the first field `width` digits wide.
std::string threeFields(int a, int width, char sep, int b, int c) {
  std::string out;
  appendPadded(out, a, width);
  out += sep;
  appendPadded(out, b, 2);
  out += sep;
  appendPadded(out, c, 2);
  return out;
}

}  // namespace

std::string dayText(const CivilTime& t) { return threeFields(t.year, 4, '-', t.month, t.day); }

std::string clockText(const CivilTime& t) { return threeFields(t.hour, 2, ':', t.minute, t.second); }

std::string twelveHourText(const CivilTime& t) {
  std::string out;
  // Hours 0 and 12 both show as 12, and 13 shows as 01.
  appendPadded(out, t.hour % 12 == 0 ? 12 : t.hour % 12, 2);
  out += ':';
  appendPadded(out, t.minute, 2);
  out += t.hour < 12 ? "AM " : "PM ";
  appendPadded(out, t.month, 2);
  out += '/';
  appendPadded(out, t.day, 2);
  out += '/';
  // The remainder of a negative year is negative; adding 100 brings it back into 0 to 99, so -1
  // gives 99.
  appendPadded(out, (t.year % 100 + 100) % 100, 2);
  return out;
}

}  // namespace tw
