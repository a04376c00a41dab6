// Moving calendar values between the record stream and the host's DATE.
#include <cstdint>
#include <cstring>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/fixed_read.h"
#include "qern_base/status.h"
#include "values/calendar.h"

namespace qern {

// The platform's conversions are trusted with whatever the record holds: a record or DATE they
// reject leaves the output as it was (0.0, or the all-zero record), and the operation still succeeds.
namespace {

void fillDate(SYSTEMTIME& st, LONG dayNumber) {
  const CalendarDate date = dateFromDayNumber(dayNumber);
  st.wYear = date.year;
  st.wMonth = date.month;
  st.wDay = date.day;
  st.wDayOfWeek = weekdayFromDayNumber(dayNumber);
}

void fillTime(SYSTEMTIME& st, LONG seconds) {
  const TimeOfDay time = splitSeconds(seconds);
  st.wHour = time.hour;
  st.wMinute = time.minute;
  st.wSecond = time.second;
}

LONG dayNumberOf(const SYSTEMTIME& st) {
  return dayNumberFromDate(static_cast<int16_t>(st.wYear), st.wMonth, st.wDay);
}

LONG secondsOf(const SYSTEMTIME& st) { return (LONG{st.wHour} * 60 + st.wMinute) * 60 + st.wSecond; }

struct BigEndian32 {
  BYTE bytes[4];
};

BigEndian32 bigEndian(LONG value) {
  BigEndian32 stored;
  coding::store32(stored.bytes, static_cast<uint32_t>(value));
  return stored;
}

SYSTEMTIME recordOf(DATE aDate) {
  SYSTEMTIME st{};
  VariantTimeToSystemTime(aDate, &st);
  return st;
}

// From 1582-10-15, where the record stream's calendar turns Gregorian, to 9999-12-31, the last day a
// DATE holds, both calendars count the same days: a day number d is the whole DATE d - kEpochDayNumber,
// which is what the conversions through the calendar record give for every day of that range.
constexpr LONG kEpochDayNumber = 2415018;  // 1899-12-30, DATE 0
constexpr LONG kFirstGregorianDayNumber = 2299160;
constexpr LONG kLastDayNumber = 5373483;

bool isPlainDayNumber(LONG dayNumber) { return dayNumber >= kFirstGregorianDayNumber && dayNumber <= kLastDayNumber; }

// A DATE without a time of day in that range, whose day number needs no calendar record.
bool isPlainDate(DATE aDate) {
  // In range first, so that the conversion to a whole number is defined.
  return aDate >= kFirstGregorianDayNumber - kEpochDayNumber && aDate <= kLastDayNumber - kEpochDayNumber &&
         static_cast<DATE>(static_cast<LONG>(aDate)) == aDate;
}

// Out of line, so that a plain date's read keeps no frame for the calendar record.
[[gnu::noinline]] void storeCalendarDate(LONG dayNumber, DATE* date) {
  SYSTEMTIME st{};
  fillDate(st, dayNumber);
  SystemTimeToVariantTime(&st, date);
}

// The DATE of a day number read: a plain day inline, any other through the calendar record.
void storeDate(LONG dayNumber, DATE* date) {
  if (isPlainDayNumber(dayNumber)) {
    *date = static_cast<DATE>(dayNumber - kEpochDayNumber);
    return;
  }
  storeCalendarDate(dayNumber, date);
}

}  // namespace

HRESULT STDMETHODCALLTYPE Codec::loadDate(DATE* date, VARIANT_BOOL* isEnd) {
  if (!date || !isEnd || !mainStream_) return E_UNEXPECTED;
  *date = 0.0;
  *isEnd = VARIANT_FALSE;
  // The day number in place when our own memory stream holds it whole, as loadLong would read it.
  LONG dayNumber = 0;
  if (!readWholeInPlace(cursor_, unreadCount_, &dayNumber)) return loadDateSlowly(date, isEnd);
  storeDate(dayNumber, date);
  return S_OK;
}

HRESULT Codec::loadDateSlowly(DATE* date, VARIANT_BOOL* isEnd) {
  LONG dayNumber = 0;
  QERN_RETURN_IF_NOT_OK(Codec::loadLong(&dayNumber, isEnd));
  storeDate(dayNumber, date);
  return S_OK;
}

// The time of day is converted on the DATE epoch 1899-12-30, so the result is a time-only DATE,
// seconds / 86400; a record without a date would be one every platform may reject.
HRESULT STDMETHODCALLTYPE Codec::loadTime(DATE* date, VARIANT_BOOL* vbIsEnd) {
  if (!date || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *date = 0.0;
  *vbIsEnd = VARIANT_FALSE;
  SYSTEMTIME st{};
  st.wYear = 1899;
  st.wMonth = 12;
  st.wDay = 30;
  LONG seconds = 0;
  QERN_RETURN_IF_NOT_OK(Codec::loadLong(&seconds, vbIsEnd));
  fillTime(st, seconds);
  SystemTimeToVariantTime(&st, date);
  return S_OK;
}

// The flag tells of the second read only: each loadLong clears and sets it anew.
HRESULT STDMETHODCALLTYPE Codec::loadDateTime(DATE* date, VARIANT_BOOL* vbIsEnd) {
  if (!date || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *date = 0.0;
  *vbIsEnd = VARIANT_FALSE;
  SYSTEMTIME st{};
  LONG dayNumber = 0;
  LONG seconds = 0;
  QERN_RETURN_IF_NOT_OK(Codec::loadLong(&dayNumber, vbIsEnd));
  QERN_RETURN_IF_NOT_OK(Codec::loadLong(&seconds, vbIsEnd));
  fillDate(st, dayNumber);
  fillTime(st, seconds);
  SystemTimeToVariantTime(&st, date);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Codec::saveDate(DATE aDate) {
  // Without a body the append answers E_UNEXPECTED, as the check before the calendar record does.
  if (isPlainDate(aDate)) {
    const auto dayNumber = static_cast<uint32_t>(static_cast<LONG>(aDate) + kEpochDayNumber);
    return writeStoredToBody(coding::storedForm(dayNumber));
  }
  return saveDateThroughRecord(aDate);
}

HRESULT Codec::saveDateThroughRecord(DATE aDate) {
  if (!hasBody()) return E_UNEXPECTED;
  return writeStoredToBody(coding::storedForm<uint32_t>(static_cast<uint32_t>(dayNumberOf(recordOf(aDate)))));
}

// Milliseconds are not stored; the platform's conversion has already rounded to the nearest second.
HRESULT STDMETHODCALLTYPE Codec::saveTime(DATE aDate) {
  if (!hasBody()) return E_UNEXPECTED;
  return writeStoredToBody(coding::storedForm<uint32_t>(static_cast<uint32_t>(secondsOf(recordOf(aDate)))));
}

// A failed call leaves no half value behind: when either write fails or comes up short, what it
// put into the body is taken back out.
HRESULT STDMETHODCALLTYPE Codec::saveDateTime(DATE aDate) {
  if (!hasBody()) return E_UNEXPECTED;
  const SYSTEMTIME st = recordOf(aDate);
  const BigEndian32 date = bigEndian(dayNumberOf(st));
  const BigEndian32 time = bigEndian(secondsOf(st));
  if (current_.inTree) {
    // One append in place, which either takes both values or none.
    BYTE both[2 * sizeof date.bytes];
    std::memcpy(both, date.bytes, sizeof date.bytes);
    std::memcpy(both + sizeof date.bytes, time.bytes, sizeof time.bytes);
    return writeToBody(both, sizeof both);
  }

  const LARGE_INTEGER here{};
  ULARGE_INTEGER start{};
  const bool knowsStart = SUCCEEDED(current_.body->Seek(here, STREAM_SEEK_CUR, &start));
  HRESULT status = writeToBody(date.bytes, sizeof date.bytes);
  if (SUCCEEDED(status)) status = writeToBody(time.bytes, sizeof time.bytes);
  if (FAILED(status) && knowsStart) {
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    if (SUCCEEDED(current_.body->Seek(back, STREAM_SEEK_SET, nullptr))) current_.body->SetSize(start);
  }
  return status;
}

}  // namespace qern
