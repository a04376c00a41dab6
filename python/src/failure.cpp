// qern.Error and the translation of C++ failures into Python exceptions.
#include "bindings.h"
#include "failure.h"

#include <cstdio>

#include "errors.h"

namespace py = pybind11;

namespace qern::python {

namespace {

PyObject* errorType = nullptr;

std::string statusText(HRESULT status) {
  if (status == kShortRead) return "0x00000001 (the data ended)";
  return tool::describeStatus(status);
}

std::string message(const std::string& what, HRESULT status, std::optional<uint64_t> offset,
                    std::optional<uint16_t> recordType) {
  std::string text = what;
  if (offset) text += " at offset " + std::to_string(*offset);
  if (recordType) text += " in a record of type " + std::to_string(*recordType);
  return text + " [status " + statusText(status) + "]";
}

void raise(const std::string& text, HRESULT status, std::optional<uint64_t> offset,
           std::optional<uint16_t> recordType) {
  py::object error = py::reinterpret_borrow<py::object>(errorType)(text);
  error.attr("status") = static_cast<uint32_t>(status);
  error.attr("offset") = offset ? py::cast(*offset) : py::none();
  error.attr("record_type") = recordType ? py::cast(*recordType) : py::none();
  PyErr_SetObject(errorType, error.ptr());
}

constexpr const char* kErrorDoc =
    "A failure of the component or damaged data.\n\n"
    "Attributes:\n"
    "  status      the component's status code (HRESULT) as an unsigned 32-bit number; 1 (S_FALSE)\n"
    "              when the data ended: a read past a record's body, a header or body cut short\n"
    "  offset      the offset in the data where it happened, or None\n"
    "  record_type the type of the record being read or written, or None";

}  // namespace

Failure::Failure(const std::string& what, HRESULT statusCode, std::optional<uint64_t> where,
                 std::optional<uint16_t> type)
    : std::runtime_error(message(what, statusCode, where, type)), status(statusCode), offset(where), recordType(type) {}

Failure::Failure(qern::Error&& error, uint64_t base)
    : Failure(error.what, error.status,
              error.recordOffset ? std::optional<uint64_t>(*error.recordOffset + base) : std::nullopt,
              error.recordType) {}

void checkLoad(HRESULT status, VARIANT_BOOL atEnd, const char* what, uint64_t offset,
               std::optional<uint16_t> recordType) {
  if (FAILED(status)) throw Failure(std::string(what) + " failed", status, offset, recordType);
  if (atEnd != VARIANT_FALSE) {
    throw Failure(std::string(what) + " would read past the end of the body", kShortRead, offset, recordType);
  }
}

void checkSave(HRESULT status, const char* what, std::optional<uint16_t> recordType) {
  if (FAILED(status)) throw Failure(std::string(what) + " failed", status, std::nullopt, recordType);
}

void bindErrors(py::module_& module) {
  py::dict attributes;
  attributes["status"] = 0;
  attributes["offset"] = py::none();
  attributes["record_type"] = py::none();
  errorType = PyErr_NewExceptionWithDoc("qern.Error", kErrorDoc, PyExc_Exception, attributes.ptr());
  if (!errorType) throw py::error_already_set();
  module.add_object("Error", py::handle(errorType));

  py::register_exception_translator([](std::exception_ptr thrown) {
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
  });
}

}  // namespace qern::python
