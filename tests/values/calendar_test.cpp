// The calendar routines against worked examples and an independent day-count oracle.
#include "values/calendar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qern {
namespace {

// The oracle: Julian Day Numbers from the textbook integer formulas, Julian calendar before
// 1582-10-15 and Gregorian from then on.
bool isGregorian(int year, int month, int day) {
  return year * 10000 + month * 100 + day >= 15821015;
}

int64_t oracleJulianDayNumber(int year, int month, int day) {
  const int64_t a = (14 - month) / 12;
  const int64_t y = year + 4800 - a;
  const int64_t m = month + 12 * a - 3;
  const int64_t common = day + (153 * m + 2) / 5 + 365 * y + y / 4;
  return isGregorian(year, month, day) ? common - y / 100 + y / 400 - 32045 : common - 32083;
}

int oracleDaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = year < 1582 ? year % 4 == 0 : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 29 : 28;
}

std::string show(int year, int month, int day) {
  std::ostringstream out;
  out << year << '-' << month << '-' << day;
  return out.str();
}

struct DateRow {
  int16_t year;
  uint16_t month;
  uint16_t day;
  int32_t dayNumber;
};

constexpr DateRow kWorkedDates[] = {
    {1970, 1, 1, 2440587},  {2000, 1, 1, 2451544},  {1899, 12, 30, 2415018}, {2004, 2, 29, 2453064},
    {1900, 3, 1, 2415079},  {1582, 10, 15, 2299160}, {1582, 10, 4, 2299159},  {100, 1, 1, 1757582},
    {9999, 12, 31, 5373483}, {6700, 3, 1, 4168243},
};

TEST(CalendarRoutines, WorkedDatesConvertBothWays) {
  for (const DateRow& row : kWorkedDates) {
    SCOPED_TRACE(show(row.year, row.month, row.day));
    EXPECT_EQ(dayNumberFromDate(row.year, row.month, row.day), row.dayNumber);
    const CalendarDate date = dateFromDayNumber(row.dayNumber);
    EXPECT_EQ(date.year, static_cast<uint16_t>(row.year));
    EXPECT_EQ(date.month, row.month);
    EXPECT_EQ(date.day, row.day);
  }
}

// Every date of the years 100 to 9999 against the oracle, in both directions, and the day numbers
// of consecutive dates are consecutive. 1582-10-05 to 1582-10-14 do not exist in this calendar.
TEST(CalendarRoutines, EveryDateOfTheYears100To9999MatchesTheOracle) {
  std::vector<std::string> mismatches;
  int64_t previous = oracleJulianDayNumber(99, 12, 31) - 1;
  for (int year = 100; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= oracleDaysInMonth(year, month); ++day) {
        if (year == 1582 && month == 10 && day > 4 && day < 15) continue;
        const int64_t expected = oracleJulianDayNumber(year, month, day) - 1;
        if (expected != previous + 1) mismatches.push_back("oracle gap at " + show(year, month, day));
        previous = expected;

        const int32_t number = dayNumberFromDate(static_cast<int16_t>(year), static_cast<uint16_t>(month),
                                                 static_cast<uint16_t>(day));
        if (number != expected) mismatches.push_back("dayNumberFromDate " + show(year, month, day));
        const CalendarDate back = dateFromDayNumber(static_cast<int32_t>(expected));
        if (back.year != year || back.month != month || back.day != day) {
          mismatches.push_back("dateFromDayNumber " + show(year, month, day) + " gave " +
                               show(back.year, back.month, back.day));
        }
        if (mismatches.size() > 20) break;
      }
    }
  }
  EXPECT_EQ(previous, 5373483);
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, first: " << mismatches.front();
}

TEST(CalendarRoutines, DaysTheReformSkippedReadAsJulianAndComeBackTenDaysLater) {
  for (uint16_t day = 5; day <= 14; ++day) {
    SCOPED_TRACE(day);
    const int32_t number = dayNumberFromDate(1582, 10, day);
    EXPECT_EQ(number, 2299155 + day);
    const CalendarDate back = dateFromDayNumber(number);
    EXPECT_EQ(back.year, 1582);
    EXPECT_EQ(back.month, 10);
    EXPECT_EQ(back.day, day + 10);
  }
}

TEST(CalendarRoutines, DayNumberZeroIsTheFirstDayOfYearMinus4713) {
  const CalendarDate date = dateFromDayNumber(0);
  EXPECT_EQ(date.year, 60823);  // -4713 in 16 bits
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(dayNumberFromDate(-4713, 1, 1), 0);
}

TEST(CalendarRoutines, MonthZeroReadsAsDecemberOfTheYearBefore) {
  // The months up to 2 move to the year before, month 0 included, and become months 12 to 14.
  EXPECT_EQ(dayNumberFromDate(2000, 0, 1), dayNumberFromDate(1999, 12, 1));
  EXPECT_EQ(dayNumberFromDate(2000, 0, 1), 2451513);
}

// Day numbers come from the wire: the extremes give some record (whatever the arithmetic makes of
// them) and never undefined behaviour, which the sanitizer build checks.
TEST(CalendarRoutines, ExtremeDayNumbersStayDefined) {
  struct Row {
    int32_t dayNumber;
    uint16_t weekday;
  };
  constexpr Row kRows[] = {{INT32_MIN, 0}, {-1, 1}, {INT32_MAX - 1, 0xFFFE}, {INT32_MAX, 0xFFFF}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dayNumber);
    dateFromDayNumber(row.dayNumber);
    EXPECT_EQ(weekdayFromDayNumber(row.dayNumber), row.weekday);
  }
}

TEST(CalendarRoutines, WeekdaysCountFromSunday) {
  struct Row {
    int32_t dayNumber;
    uint16_t weekday;
  };
  constexpr Row kRows[] = {
      {2415018, 6}, {2440587, 4}, {2451544, 6}, {-2, 0}, {-1, 1}, {4, 6}, {5, 0}, {-3, 0xFFFF},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dayNumber);
    EXPECT_EQ(weekdayFromDayNumber(row.dayNumber), row.weekday);
  }
  for (int32_t n = 2451544; n < 2451544 + 14; ++n) {
    EXPECT_EQ(weekdayFromDayNumber(n + 1), (weekdayFromDayNumber(n) + 1) % 7);
  }
}

TEST(CalendarRoutines, SecondsSplitWithoutLimits) {
  struct Row {
    int32_t seconds;
    int32_t hour, minute, second;
  };
  constexpr Row kRows[] = {
      {0, 0, 0, 0},          {45296, 12, 34, 56}, {86399, 23, 59, 59},
      {90000, 25, 0, 0},     {-1, 0, 0, -1},  {-3661, -1, -1, -1},
      {INT32_MAX, 596523, 14, 7},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.seconds);
    const TimeOfDay time = splitSeconds(row.seconds);
    EXPECT_EQ(time.hour, static_cast<uint16_t>(row.hour));
    EXPECT_EQ(time.minute, static_cast<uint16_t>(row.minute));
    EXPECT_EQ(time.second, static_cast<uint16_t>(row.second));
  }
}

}  // namespace
}  // namespace qern
