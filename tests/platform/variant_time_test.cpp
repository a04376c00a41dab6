// The platform's calendar conversions between SYSTEMTIME records and DATE values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qern/qern.h"

namespace {

SYSTEMTIME record(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                  WORD milliseconds = 0, WORD dayOfWeek = 0) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  st.wMilliseconds = milliseconds;
  st.wDayOfWeek = dayOfWeek;
  return st;
}

constexpr double kSentinel = 12345.678;

double toDate(SYSTEMTIME st, INT* accepted = nullptr) {
  double value = kSentinel;
  const INT ok = SystemTimeToVariantTime(&st, &value);
  if (accepted) *accepted = ok;
  return value;
}

constexpr double kOneMillisecond = 1.0 / 86400000.0;

TEST(SystemTimeToVariantTime, CountsDaysFrom18991230WithTheTimeAsFraction) {
  struct Row {
    SYSTEMTIME st;
    double date;
  };
  const Row kRows[] = {
      {record(1899, 12, 30), 0.0},
      {record(1900, 1, 1), 2.0},
      {record(1900, 1, 1, 12), 2.5},
      {record(1900, 1, 2, 6), 3.25},
      {record(1899, 12, 29, 6), -1.25},  // the fraction counts forward from midnight
      {record(1899, 12, 30, 18), 0.75},
      {record(2000, 1, 1), 36526.0},
      {record(100, 1, 1), -657434.0},
      {record(9999, 12, 31), 2958465.0},
      {record(1582, 10, 4), -115869.0},  // the calendar runs on Gregorian before the reform
      {record(2000, 1, 1, 12, 34, 56), 36526.0 + 45296.0 / 86400.0},
      {record(1800, 6, 15, 23, 59, 59), -36357.0 - 86399.0 / 86400.0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.date);
    INT accepted = FALSE;
    EXPECT_NEAR(toDate(row.st, &accepted), row.date, kOneMillisecond);
    EXPECT_TRUE(accepted);
  }
}

TEST(SystemTimeToVariantTime, IgnoresMillisecondsAndTheDayOfTheWeek) {
  EXPECT_NEAR(toDate(record(2000, 1, 1, 12, 0, 0, 999, 3)), 36526.5, kOneMillisecond);
}

TEST(SystemTimeToVariantTime, MovesDaysPastTheMonthsEndIntoTheNextMonth) {
  struct Row {
    SYSTEMTIME lenient;
    SYSTEMTIME valid;
  };
  const Row kRows[] = {
      {record(2001, 2, 29), record(2001, 3, 1)},
      {record(2001, 2, 31), record(2001, 3, 3)},
      {record(2001, 4, 31), record(2001, 5, 1)},
      {record(2001, 2, 0), record(2001, 1, 31)},
      {record(2001, 1, 0), record(2000, 12, 31)},
      {record(2000, 3, 0, 6), record(2000, 2, 29, 6)},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.lenient.wDay);
    INT accepted = FALSE;
    EXPECT_EQ(toDate(row.lenient, &accepted), toDate(row.valid));
    EXPECT_TRUE(accepted);
  }
}

void expectRejected(const SYSTEMTIME& st) {
  SCOPED_TRACE(st.wYear * 10000 + st.wMonth * 100 + st.wDay);
  INT accepted = TRUE;
  EXPECT_EQ(toDate(st, &accepted), kSentinel);
  EXPECT_FALSE(accepted);
}

TEST(SystemTimeToVariantTime, RejectsFieldsOutOfRangeAndLeavesTheOutputAlone) {
  for (const SYSTEMTIME& st : {record(2001, 13, 1), record(2001, 1, 32), record(10000, 1, 1)}) expectRejected(st);
}

#if !defined(_WIN32)
// Our layer keeps to the documented rule that only days are mended: month 0, a year below 100 and
// a time field out of range are rejected. (The platform as run under Wine reads month 0 as December
// of the year before and a year below 100 as a two-digit year.)
TEST(SystemTimeToVariantTime, RejectsMonthZeroYearsBelow100AndTimeFieldsOutOfRange) {
  for (const SYSTEMTIME& st : {record(2001, 0, 1), record(99, 12, 31), record(0, 0, 0), record(2001, 1, 1, 24),
                               record(2001, 1, 1, 0, 60), record(2001, 1, 1, 0, 0, 60)}) {
    expectRejected(st);
  }
}
#endif

struct Fields {
  WORD year, month, day, dayOfWeek, hour, minute, second;
};

void expectFields(const SYSTEMTIME& st, const Fields& f) {
  EXPECT_EQ(st.wYear, f.year);
  EXPECT_EQ(st.wMonth, f.month);
  EXPECT_EQ(st.wDay, f.day);
  EXPECT_EQ(st.wDayOfWeek, f.dayOfWeek);
  EXPECT_EQ(st.wHour, f.hour);
  EXPECT_EQ(st.wMinute, f.minute);
  EXPECT_EQ(st.wSecond, f.second);
  EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(VariantTimeToSystemTime, FillsEveryFieldAndRoundsToTheNearestSecond) {
  struct Row {
    double date;
    Fields fields;
  };
  const Row kRows[] = {
      {0.0, {1899, 12, 30, 6, 0, 0, 0}},
      {2.5, {1900, 1, 1, 1, 12, 0, 0}},
      {3.25, {1900, 1, 2, 2, 6, 0, 0}},
      {-1.25, {1899, 12, 29, 5, 6, 0, 0}},
      {-0.5, {1899, 12, 30, 6, 12, 0, 0}},
      {36526.0, {2000, 1, 1, 6, 0, 0, 0}},
      {36526.0 + 45296.789 / 86400.0, {2000, 1, 1, 6, 12, 34, 57}},
      {36526.0 + 45296.2 / 86400.0, {2000, 1, 1, 6, 12, 34, 56}},
      {-657434.0, {100, 1, 1, 5, 0, 0, 0}},
      {2958465.0 + 86399.0 / 86400.0, {9999, 12, 31, 5, 23, 59, 59}},
      {-115869.0, {1582, 10, 4, 1, 0, 0, 0}},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.date);
    SYSTEMTIME st = record(1, 2, 3, 4, 5, 6, 7, 0);
    EXPECT_TRUE(VariantTimeToSystemTime(row.date, &st));
    expectFields(st, row.fields);
  }
}

TEST(VariantTimeToSystemTime, RoundingCarriesIntoTheNextDay) {
  SYSTEMTIME st{};
  EXPECT_TRUE(VariantTimeToSystemTime(36526.0 + 86399.6 / 86400.0, &st));
  EXPECT_EQ(st.wYear, 2000);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 2);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 0);
#if !defined(_WIN32)
  EXPECT_EQ(st.wDayOfWeek, 0);  // under Wine the day of the week stays that of the day before
#endif
}

TEST(VariantTimeToSystemTime, RejectsDatesOutsideTheYears100To9999AndLeavesTheRecordAlone) {
  for (double date : {-657435.0, 2958466.0, 1e300, -1e300}) {
    SCOPED_TRACE(date);
    const SYSTEMTIME before = record(1, 2, 3, 4, 5, 6, 7, 8);
    SYSTEMTIME st = before;
    EXPECT_FALSE(VariantTimeToSystemTime(date, &st));
    EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0);
  }
}

// Every day of the valid range, at midnight and at 06:00, against a day-by-day walk of the
// proleptic Gregorian calendar; each record converts back to the same DATE.
TEST(VariantTimeConversions, EveryDayOfTheValidRangeConvertsBothWays) {
  int year = 100, month = 1, day = 1, weekday = 5;  // 0100-01-01 was a Friday
  int failures = 0;
  for (int n = -657434; n <= 2958465 && failures < 10; ++n) {
    for (const double fraction : {0.0, 0.25}) {
      const double date = n < 0 ? n - fraction : n + fraction;
      SYSTEMTIME st{};
      const bool converted = VariantTimeToSystemTime(date, &st);
      const WORD hour = fraction == 0.0 ? 0 : 6;
      if (!converted || st.wYear != year || st.wMonth != month || st.wDay != day || st.wDayOfWeek != weekday ||
          st.wHour != hour || st.wMinute != 0 || st.wSecond != 0) {
        ADD_FAILURE() << "VariantTimeToSystemTime(" << date << ")";
        ++failures;
        continue;
      }
      double back = kSentinel;
      if (!SystemTimeToVariantTime(&st, &back) || back != date) {
        ADD_FAILURE() << "SystemTimeToVariantTime of " << year << '-' << month << '-' << day << " gave " << back;
        ++failures;
      }
    }
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int length = month == 2 && leap ? 29 : kDays[month - 1];
    weekday = (weekday + 1) % 7;
    if (++day > length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(year, 10000);
}

#if !defined(_WIN32)
TEST(VariantTimeToSystemTime, RejectsNotANumberAndARoundingPastTheLastDay) {
  for (double date : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                      2958465.0 + 86399.9 / 86400.0}) {
    SYSTEMTIME st = record(1, 2, 3);
    EXPECT_FALSE(VariantTimeToSystemTime(date, &st));
    EXPECT_EQ(st.wYear, 1);
  }
}
#endif

}  // namespace
