// Calendar arithmetic of the record stream: 32-bit integers truncating toward zero, plain doubles.
#include "values/calendar.h"

namespace qern {

// Every floating-point step is one IEEE double operation rounded to nearest; SSE2 code never holds
// an intermediate wider, which the results depend on.
namespace {

// The doubles nearest to 1/365.25 and 1/30.6001: the routine multiplies by them.
constexpr double kReciprocalDaysPerJulianYear = 0x1.66db072f2284dp-9;
constexpr double kReciprocalDaysPerMonthFactor = 0x1.0bb627b5c1c3fp-5;
constexpr int32_t kFirstGregorianDateKey = 15821015;  // year * 10000 + month * 100 + day
constexpr int32_t kFirstGregorianJulianDay = 2299161;

// The 32-bit wraparound of an integer step, so that hostile day numbers stay defined behaviour.
int32_t wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t truncated(double value) { return static_cast<int32_t>(value); }

}  // namespace

int32_t dayNumberFromDate(int16_t year, uint16_t month, uint16_t day) {
  int32_t y = year;
  if (y < 0) y += 1;  // -1 stands for the year before year 1
  int32_t m = month;
  if (month <= 2) {  // January and February count as months 13 and 14 of the year before
    y -= 1;
    m += 12;
  }
  y = static_cast<int16_t>(y);

  int32_t gregorianCorrection = 0;
  if (y * 10000 + m * 100 + day >= kFirstGregorianDateKey) {
    const int32_t century = truncated(y * 0.01);
    gregorianCorrection = 2 - century + static_cast<int16_t>(century) / 4;
  }
  return gregorianCorrection + day + truncated(y * 365.25) + truncated((m + 1) * 30.6001) + 1720994;
}

CalendarDate dateFromDayNumber(int32_t dayNumber) {
  const int32_t z = wrap32(int64_t{dayNumber} + 1);
  int32_t a = z;
  if (z >= kFirstGregorianJulianDay) {
    // An exact division: multiplying by the nearest double to 1/36524.25 puts one day of the
    // years 100 to 9999 (day number 4168243) on 6700-02-29, a date the calendar does not have.
    const int32_t skippedCenturyDays = truncated((z - 1867216.25) / 36524.25);
    a = wrap32(int64_t{z} + 1 + skippedCenturyDays - skippedCenturyDays / 4);
  }
  const int32_t b = wrap32(int64_t{a} + (a > 1721423 ? 1524 : 1158));
  const int32_t c = truncated((b - 122.1) * kReciprocalDaysPerJulianYear);
  const int32_t d = truncated(c * 365.25);
  const int32_t e = truncated((b - d) * kReciprocalDaysPerMonthFactor);
  const int32_t day = b - d - truncated(e * 30.6001);
  const int32_t month = e < 13.5 ? e - 1 : e - 13;
  const int32_t year = month > 2.5 ? c - 4716 : c - 4715;
  return {static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day)};
}

TimeOfDay splitSeconds(int32_t seconds) {
  return {static_cast<uint16_t>(seconds / 3600), static_cast<uint16_t>((seconds / 60) % 60),
          static_cast<uint16_t>(seconds % 60)};
}

uint16_t weekdayFromDayNumber(int32_t dayNumber) {
  return static_cast<uint16_t>(wrap32(int64_t{dayNumber} + 2) % 7);
}

}  // namespace qern
