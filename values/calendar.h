// Day numbers and seconds of the record stream against calendar fields.
#pragma once

#include <cstdint>

namespace qern {

// The day number of a date is its Julian Day Number minus one, the date being Julian before
// 1582-10-15 and Gregorian from then on.
struct CalendarDate {
  uint16_t year;  // a year before 1 keeps its low 16 bits (-4713 is 60823)
  uint16_t month;
  uint16_t day;
};

struct TimeOfDay {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};

// The four routines never fail: any input gives a result, each field keeping its low 16 bits.
int32_t dayNumberFromDate(int16_t year, uint16_t month, uint16_t day);
CalendarDate dateFromDayNumber(int32_t dayNumber);
// Splits without limiting: 90000 gives hour 25.
TimeOfDay splitSeconds(int32_t seconds);
// 0 is Sunday to 6 Saturday, for every day number from -2 on.
uint16_t weekdayFromDayNumber(int32_t dayNumber);

}  // namespace qern
