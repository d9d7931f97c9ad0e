// Date values and the calendar: the texts every file and table shows.
#include "core/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace tw {
namespace {

constexpr double kJune14 = 1055599500;  // 2003-06-14T14:05:00Z

TEST(Dates, IsoTextOfDateValues) {
  struct Case {
    // The leap rows pin the century rule: 2000 has a 29 February, while 1900-03-01 comes 59 days
    // after 1 January, so that year has none.
    double seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {kJune14, "2003-06-14T14:05:00Z"},
      {kJune14 + 0.999, "2003-06-14T14:05:00Z"},  // fractions dropped toward the past
      {-0.5, "1969-12-31T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},
      {-62135596800, "0001-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      // Outside the years 1 to 9999, and not a number: the epoch.
      {253402300800, "1970-01-01T00:00:00Z"},
      {-62135596801, "1970-01-01T00:00:00Z"},
      {std::nan(""), "1970-01-01T00:00:00Z"},
      {std::numeric_limits<double>::infinity(), "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isoDateText(c.seconds), c.text) << c.seconds;
    // The epoch's text also stands for dates that cannot be written, so it reads back to its own
    // seconds only in the row for 0.
    if (std::string(c.text) != "1970-01-01T00:00:00Z" || c.seconds == 0) {
      ASSERT_TRUE(parseIsoDate(c.text)) << c.text;
      // The text holds whole seconds, so -0.5 comes back as -1; cutting toward zero would give 0.
      EXPECT_EQ(*parseIsoDate(c.text), std::floor(c.seconds)) << c.text;
    }
  }
}

TEST(Dates, ParseTakesTheOneFormAndNothingElse) {
  // Several of these have the right length of 20 characters, such as the one with a one-digit
  // month and a doubled Z, so checking the length alone would let them in.
  for (const char* bad : {"yesterday", "", "2003-06-14 14:05:00Z", "2003-06-14T14:05:00", "2003-06-14T14:05:00z",
                          "2003-06-14T14:05:00.5Z", "2003-6-14T14:05:00ZZ", "+003-06-14T14:05:00Z",
                          " 2003-06-14T14:05:00Z", "2003-00-14T14:05:00Z", "2003-13-14T14:05:00Z",
                          "2003-06-00T14:05:00Z", "2003-06-32T14:05:00Z", "2003-06-14T24:00:00Z",
                          "2003-06-14T14:60:00Z", "2003-06-14T14:05:61Z", "2003-06-14T14:0x:00Z"})
    EXPECT_FALSE(parseIsoDate(bad)) << bad;
  // A day past the end of its month and a leap second run on, as they always have.
  EXPECT_EQ(parseIsoDate("2003-02-31T00:00:00Z"), parseIsoDate("2003-03-03T00:00:00Z"));
  // Second 60 is taken and equals the next minute's start, while 61 is refused above.
  EXPECT_EQ(parseIsoDate("2003-06-14T14:04:60Z"), kJune14);
  // Reading reaches one year further back than writing: year 0 parses, though isoDateText starts
  // at year 1.
  EXPECT_EQ(parseIsoDate("0000-01-01T00:00:00Z"), -62167219200.0);
}

TEST(Dates, CivilPartsAndTheirTexts) {
  auto t = civilUtc(kJune14 + 7);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (CivilTime{2003, 6, 14, 14, 5, 7}));
  EXPECT_EQ(dayText(*t), "2003-06-14");
  EXPECT_EQ(clockText(*t), "14:05:07");
  EXPECT_EQ(secondsOf(*t), kJune14 + 7);
  // Unlike isoDateText, which falls back to the epoch, the civil functions return nothing for a
  // time they cannot split.
  EXPECT_FALSE(civilUtc(1e300));
  EXPECT_FALSE(civilLocal(std::nan("")));

  struct Case {
    // Hours 0 and 12 both show as 12, and seconds are dropped, not rounded: 23:59:59 stays
    // 11:59PM.
    CivilTime t;
    const char* text;
  } twelve[] = {
      {{2003, 6, 14, 14, 5, 0}, "02:05PM 06/14/03"}, {{2003, 6, 14, 0, 0, 0}, "12:00AM 06/14/03"},
      {{2003, 6, 14, 12, 0, 0}, "12:00PM 06/14/03"}, {{1999, 12, 31, 23, 59, 59}, "11:59PM 12/31/99"},
      {{2000, 1, 1, 11, 7, 0}, "11:07AM 01/01/00"},
  };
  for (const Case& c : twelve) EXPECT_EQ(twelveHourText(c.t), c.text);
}

TEST(Dates, LocalTimeFollowsTheZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
  // whether TZ was set.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  // The C library takes up a changed TZ reliably only after tzset, so it follows each change.
  tzset();
  EXPECT_EQ(civilLocal(kJune14), civilUtc(kJune14));
  // POSIX counts the offset westward, hence the minus for a zone in the east: 14:05 UTC becomes
  // 16:05.
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
  tzset();
  EXPECT_EQ(civilLocal(kJune14), (CivilTime{2003, 6, 14, 16, 5, 0}));
  EXPECT_EQ(civilLocal(kJune14 + 10 * 3600), (CivilTime{2003, 6, 15, 2, 5, 0}));
  // The zone belongs to the whole process and would leak into later tests. An unset TZ differs
  // from an empty one, so it is removed again.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tw
