// Values between the component's forms and Python's: DATE against datetime, BSTR against str.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "qern/qern.h"

namespace qern::python {

enum class Calendar { Date, Time, DateTime };

// datetime.date, datetime.time or datetime.datetime of a DATE; a DATE the platform cannot convert
// raises qern.Error with status E_FAIL at `offset`.
pybind11::object pythonDate(DATE value, Calendar kind);
// The DATE of a date, time or datetime; the platform's range is 0100-01-01 to 9999-12-31, and
// microseconds are dropped as the format stores whole seconds. Raises ValueError outside it.
DATE componentDate(pybind11::handle value, Calendar kind);

// A str of UTF-16 units (a lone surrogate travels through).
pybind11::str pythonString(const char16_t* units, size_t count);
// The UTF-16 units of a str.
std::u16string utf16Units(pybind11::handle text);

void initialiseConversions();

}  // namespace qern::python
