// qern.Error and the translation of C++ failures into Python exceptions.
#include "failure.h"

#include <cstdio>

#include "bindings.h"
#include "errors.h"

namespace py = pybind11;

namespace qern::python {

namespace {

// Carries C++ failures over to Python, as qern.Error with a status, an offset and a record type,
// or as ValueError for a usage error. bindErrors() creates the class, keeps it in errorType and
// registers translate() with pybind11, so it must run before a failure is translated. Code that
// pybind11 does not wrap reaches the same translate() through setPythonError().
PyObject* errorType = nullptr;

std::string statusText(HRESULT status) { return tool::describeStatus(status); }

std::string message(const std::string& what, HRESULT status, std::optional<uint64_t> offset,
                    std::optional<uint16_t> recordType) {
  std::string text = what;
  // Tests presence, not value: a record at offset 0 still gets " at offset 0".
  if (offset) text += " at offset " + std::to_string(*offset);
  if (recordType) text += " in a record of type " + std::to_string(*recordType);
  return text + " [status " + statusText(status) + "]";
}

void raise(const std::string& text, HRESULT status, std::optional<uint64_t> offset,
           std::optional<uint16_t> recordType) {
  py::object error = py::reinterpret_borrow<py::object>(errorType)(text);
  // HRESULT is signed: without the cast 0x80070026 would reach Python as -2147024858 instead of
  // 2147942438.
  error.attr("status") = static_cast<uint32_t>(status);
  error.attr("offset") = offset ? py::cast(*offset) : py::none();
  error.attr("record_type") = recordType ? py::cast(*recordType) : py::none();
  PyErr_SetObject(errorType, error.ptr());
}

constexpr const char* kErrorDoc =
    "A failure of the component or damaged data.\n\n"
    "Attributes:\n"
    "  status      the status code (HRESULT) as an unsigned 32-bit number: the component's own, or\n"
    "              0x8000000B a read past the record's body, 0x80070026 data that ends inside a\n"
    "              header or body, 0x8000000E a record read after its walk moved on or written\n"
    "              while a nested one is open, 0x80070057 a value the format cannot hold\n"
    "  offset      the offset of the record's header in the data (for a write, of the outermost\n"
    "              open record in the output), or None\n"
    "  record_type the type of the innermost record involved, or None";

// Failure, the host layer's and the tool's errors as Python exceptions; anything else is rethrown.
void translate(std::exception_ptr thrown) {
  // An exception without a case here leaves the function again, so pybind11 can try its next
  // translator and setPythonError() can fall back to RuntimeError.
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const Failure& failure) {
    raise(failure.what(), failure.status, failure.offset, failure.recordType);
  } catch (const qern::Exception& exception) {
    const qern::Error& error = exception.error();
    raise(exception.what(), error.status, error.recordOffset, error.recordType);
  } catch (const tool::ComponentError& error) {
    raise(error.what(), error.status(), std::nullopt, std::nullopt);
  } catch (const tool::DataError& error) {
    raise(error.what(), E_FAIL, std::nullopt, std::nullopt);
  } catch (const tool::UsageError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  }
}

}  // namespace

Failure::Failure(const std::string& what, HRESULT statusCode, std::optional<uint64_t> where,
                 std::optional<uint16_t> type)
    : std::runtime_error(message(what, statusCode, where, type)), status(statusCode), offset(where), recordType(type) {}

// With base 4096 an error at offset 16 is reported at 4112; an error without an offset stays
// without one, whatever the base.
Failure::Failure(qern::Error&& error, uint64_t base)
    : Failure(error.what, error.status,
              error.recordOffset ? std::optional<uint64_t>(*error.recordOffset + base) : std::nullopt,
              error.recordType) {}

// For a record at offset 80 with a 4-byte header and a 30-byte body in 100 bytes of data,
// walkHeaders() passes an overrun of 114 - 100 = 14.
Failure bodyPastTheData(uint64_t offset, uint16_t recordType, uint64_t bodyLength, uint64_t overrun) {
  return Failure("the record's body of " + std::to_string(bodyLength) + " bytes runs " + std::to_string(overrun) +
                     " bytes past the end of the data",
                 qern::kTruncated, offset, recordType);
}

void bindErrors(py::module_& module) {
  py::dict attributes;
  // Defaults on the class, so an Error made by Python code has these attributes too; raise() sets
  // them per instance.
  attributes["status"] = 0;
  attributes["offset"] = py::none();
  attributes["record_type"] = py::none();
  errorType = PyErr_NewExceptionWithDoc("qern.Error", kErrorDoc, PyExc_Exception, attributes.ptr());
  if (!errorType) throw py::error_already_set();
  module.add_object("Error", py::handle(errorType));

  py::register_exception_translator(&translate);
}

void setPythonError() noexcept {
  try {
    // Two levels, because translate() throws on exceptions it has no case for and raise() can fail
    // while building the instance; an exception leaving this noexcept function would end the
    // process.
    try {
      throw;
    } catch (py::error_already_set& error) {
      error.restore();
    } catch (const py::builtin_exception& error) {
      error.set_error();
    } catch (...) {
      translate(std::current_exception());
    }
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "an unknown C++ exception");
  }
}

}  // namespace qern::python
