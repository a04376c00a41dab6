// Calendar values and text between the host layer's forms and Python's datetime and str.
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

py::object pythonDay(calendar::Days day) {
  const std::chrono::year_month_day civil{day};
  PyObject* made = PyDate_FromDate(static_cast<int>(civil.year()), static_cast<unsigned>(civil.month()),
                                   static_cast<unsigned>(civil.day()));
  if (!made) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

py::object pythonTime(std::chrono::seconds sinceMidnight) {
  const std::chrono::hh_mm_ss<std::chrono::seconds> t{sinceMidnight};
  PyObject* made = PyTime_FromTime(static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
                                   static_cast<int>(t.seconds().count()), 0);
  if (!made) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

py::object pythonMoment(calendar::Seconds at) {
  const calendar::Days day = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day civil{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> t{at - day};
  PyObject* made = PyDateTime_FromDateAndTime(
      static_cast<int>(civil.year()), static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
      static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
      static_cast<int>(t.seconds().count()), 0);
  if (!made) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

namespace {

std::chrono::year_month_day fieldsOf(py::handle value) {
  const int year = PyDateTime_GET_YEAR(value.ptr());
  if (year < 100) throw py::value_error("the component's calendar runs from 0100-01-01 to 9999-12-31");
  return std::chrono::year{year} / PyDateTime_GET_MONTH(value.ptr()) / PyDateTime_GET_DAY(value.ptr());
}

std::chrono::seconds clock(int hour, int minute, int second) {
  return std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
}

}  // namespace

std::chrono::year_month_day civilDay(py::handle date) {
  if (!PyDate_Check(date.ptr()) || PyDateTime_Check(date.ptr())) throw py::type_error("a date needs a datetime.date");
  return fieldsOf(date);
}

std::chrono::seconds secondsOfDay(py::handle time) {
  if (!PyTime_Check(time.ptr())) throw py::type_error("a time needs a datetime.time");
  return clock(PyDateTime_TIME_GET_HOUR(time.ptr()), PyDateTime_TIME_GET_MINUTE(time.ptr()),
               PyDateTime_TIME_GET_SECOND(time.ptr()));
}

calendar::Seconds moment(py::handle datetime) {
  if (!PyDateTime_Check(datetime.ptr())) throw py::type_error("a date and time needs a datetime.datetime");
  return std::chrono::sys_days{fieldsOf(datetime)} +
         clock(PyDateTime_DATE_GET_HOUR(datetime.ptr()), PyDateTime_DATE_GET_MINUTE(datetime.ptr()),
               PyDateTime_DATE_GET_SECOND(datetime.ptr()));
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
