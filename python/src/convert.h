// Values between the host layer's forms and Python's: calendar values against datetime, UTF-16 against str.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

#include "qern/qern.hpp"

namespace qern::python {

enum class Calendar { Date, Time, DateTime };

// datetime.date, datetime.time or datetime.datetime of a DATE (as the tool's decoder delivers it);
// a DATE the platform cannot convert raises qern.Error with status E_FAIL.
pybind11::object pythonDate(DATE value, Calendar kind);
pybind11::object pythonDay(calendar::Days day);
pybind11::object pythonTime(std::chrono::seconds sinceMidnight);
pybind11::object pythonMoment(calendar::Seconds at);

// The fields of a datetime.date (not a datetime), datetime.time or datetime.datetime; TypeError for
// anything else, ValueError for a year before 100 (the platform's calendar starts at 0100-01-01).
// Microseconds are dropped: the format stores whole seconds.
std::chrono::year_month_day civilDay(pybind11::handle date);
std::chrono::seconds secondsOfDay(pybind11::handle time);
calendar::Seconds moment(pybind11::handle datetime);

// A str of UTF-16 units (a lone surrogate travels through).
pybind11::str pythonString(const char16_t* units, size_t count);
// The UTF-16 units of a str.
std::u16string utf16Units(pybind11::handle text);

// A new reference to the Python int `value`; those below 4096 (record types, schemas, lengths and
// most small values) are made once and then shared, as the interpreter shares those below 257.
// Null with the Python error set when memory is short.
inline PyObject* pythonInt(unsigned long value) {
  constexpr unsigned long kKept = 4096;
  static PyObject* kept[kKept] = {};
  if (value >= kKept) [[unlikely]] return PyLong_FromUnsignedLong(value);
  PyObject*& slot = kept[value];
  if (!slot && !(slot = PyLong_FromUnsignedLong(value))) [[unlikely]] return nullptr;
  Py_INCREF(slot);
  return slot;
}

void initialiseConversions();

}  // namespace qern::python
