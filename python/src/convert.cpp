// DATE and BSTR conversions through the platform's SYSTEMTIME functions and CPython's codecs.
#include "convert.h"

#include <datetime.h>

#include <bit>
#include <cstring>

#include "failure.h"

namespace py = pybind11;

namespace qern::python {

void initialiseConversions() {
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) throw py::error_already_set();
}

py::object pythonDate(DATE value, Calendar kind) {
  SYSTEMTIME st = {};
  if (!VariantTimeToSystemTime(value, &st)) {
    throw Failure("the calendar value " + std::to_string(value) + " has no date the platform can convert", E_FAIL);
  }
  PyObject* made = nullptr;
  switch (kind) {
    case Calendar::Date:
      made = PyDate_FromDate(st.wYear, st.wMonth, st.wDay);
      break;
    case Calendar::Time:
      made = PyTime_FromTime(st.wHour, st.wMinute, st.wSecond, 0);
      break;
    case Calendar::DateTime:
      made = PyDateTime_FromDateAndTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0);
      break;
  }
  if (!made) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

DATE componentDate(py::handle value, Calendar kind) {
  SYSTEMTIME st = {};
  PyObject* object = value.ptr();
  switch (kind) {
    case Calendar::Date:
      if (!PyDate_Check(object)) throw py::type_error("a date needs a datetime.date");
      break;
    case Calendar::Time:
      if (!PyTime_Check(object)) throw py::type_error("a time needs a datetime.time");
      break;
    case Calendar::DateTime:
      if (!PyDateTime_Check(object)) throw py::type_error("a date and time needs a datetime.datetime");
      break;
  }
  if (kind == Calendar::Time) {
    st.wYear = 1899, st.wMonth = 12, st.wDay = 30;
    st.wHour = static_cast<WORD>(PyDateTime_TIME_GET_HOUR(object));
    st.wMinute = static_cast<WORD>(PyDateTime_TIME_GET_MINUTE(object));
    st.wSecond = static_cast<WORD>(PyDateTime_TIME_GET_SECOND(object));
  } else {
    st.wYear = static_cast<WORD>(PyDateTime_GET_YEAR(object));
    st.wMonth = static_cast<WORD>(PyDateTime_GET_MONTH(object));
    st.wDay = static_cast<WORD>(PyDateTime_GET_DAY(object));
    if (kind == Calendar::DateTime) {
      st.wHour = static_cast<WORD>(PyDateTime_DATE_GET_HOUR(object));
      st.wMinute = static_cast<WORD>(PyDateTime_DATE_GET_MINUTE(object));
      st.wSecond = static_cast<WORD>(PyDateTime_DATE_GET_SECOND(object));
    }
  }
  DATE date = 0;
  if (!SystemTimeToVariantTime(&st, &date)) {
    throw py::value_error("the component's calendar runs from 0100-01-01 to 9999-12-31; " +
                          py::str(value).cast<std::string>() + " is outside it");
  }
  return date;
}

py::str pythonString(const char16_t* units, size_t count) {
  int byteOrder = std::endian::native == std::endian::little ? -1 : 1;
  PyObject* text = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units), static_cast<Py_ssize_t>(count * 2),
                                         "surrogatepass", &byteOrder);
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::u16string utf16Units(py::handle text) {
  if (!PyUnicode_Check(text.ptr())) throw py::type_error("a string needs a str");
  PyObject* encoded = PyUnicode_AsEncodedString(
      text.ptr(), std::endian::native == std::endian::little ? "utf-16-le" : "utf-16-be", "surrogatepass");
  if (!encoded) throw py::error_already_set();
  py::bytes bytes = py::reinterpret_steal<py::bytes>(encoded);
  char* data = nullptr;
  Py_ssize_t length = 0;
  PyBytes_AsStringAndSize(bytes.ptr(), &data, &length);
  std::u16string units(static_cast<size_t>(length / 2), u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  return units;
}

}  // namespace qern::python
