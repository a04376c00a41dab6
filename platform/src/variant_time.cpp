// SystemTimeToVariantTime and VariantTimeToSystemTime: calendar records against DATE values.
#include <cmath>
#include <cstdint>

#include "qern_platform.h"

// A DATE counts whole days from 1899-12-30 in the proleptic Gregorian calendar; its fraction is the
// time of day, counted forward from that day's midnight also when the DATE is negative (-1.25 is
// 1899-12-29 06:00). Valid DATEs lie between 0100-01-01 and 9999-12-31.
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kFirstValidDay = -657434;  // 0100-01-01
constexpr int64_t kLastValidDay = 2958465;   // 9999-12-31

// Days from 1970-01-01 to a proleptic Gregorian date, in 400-year eras starting on March 1.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int64_t year;
  int64_t month;
  int64_t day;
};

CivilDate civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  return {yearOfEra + era * 400 + (month <= 2), month, day};
}

const int64_t kEpochDays = daysFromCivil(1899, 12, 30);

}  // namespace

// Rejects a year outside 100 to 9999, a month outside 1 to 12, a day above 31 and a time field out
// of range, leaving *pvtime alone. A day past the end of its month runs on into the next month, and
// day 0 is the last day of the month before. The day of the week and the milliseconds are ignored.
EXTERN_C INT STDAPICALLTYPE SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  if (st.wYear < 100 || st.wYear > 9999) return FALSE;
  if (st.wMonth < 1 || st.wMonth > 12) return FALSE;
  if (st.wDay > 31) return FALSE;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) return FALSE;

  const int64_t days = daysFromCivil(st.wYear, st.wMonth, 1) + st.wDay - 1 - kEpochDays;
  if (days < kFirstValidDay || days > kLastValidDay) return FALSE;
  const int64_t seconds = (int64_t{st.wHour} * 60 + st.wMinute) * 60 + st.wSecond;
  const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
  const double whole = static_cast<double>(days);
  *pvtime = days < 0 ? whole - fraction : whole + fraction;
  return TRUE;
}

// Rounds the time of day to the nearest second, carrying into the next day; fills the day of the
// week (0 Sunday) and sets the milliseconds to 0. A DATE outside the valid range, or one that rounds
// past 9999-12-31, is rejected with *lpSystemTime left alone.
EXTERN_C INT STDAPICALLTYPE VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime || !std::isfinite(vtime)) return FALSE;
  const double whole = std::trunc(vtime);
  if (whole < static_cast<double>(kFirstValidDay) || whole > static_cast<double>(kLastValidDay)) return FALSE;

  int64_t days = static_cast<int64_t>(whole);
  int64_t seconds = static_cast<int64_t>(std::floor(std::fabs(vtime - whole) * kSecondsPerDay + 0.5));
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++days;
  }
  if (days > kLastValidDay) return FALSE;

  const CivilDate date = civilFromDays(days + kEpochDays);
  SYSTEMTIME& st = *lpSystemTime;
  st.wYear = static_cast<WORD>(date.year);
  st.wMonth = static_cast<WORD>(date.month);
  st.wDay = static_cast<WORD>(date.day);
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  st.wMilliseconds = 0;
  return TRUE;
}
