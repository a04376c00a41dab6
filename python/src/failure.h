// qern.Error: the exception for every failure the component reports and for damaged data.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "qern/qern.hpp"

namespace qern::python {

// What went wrong, where (the offset in the data) and in which record; raised as qern.Error.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string& what, HRESULT status, std::optional<uint64_t> offset = std::nullopt,
          std::optional<uint16_t> recordType = std::nullopt);
  // The C++ host layer's error; `base` is added to its offset (a reader over part of the data).
  explicit Failure(qern::Error&& error, uint64_t base = 0);

  HRESULT status;
  std::optional<uint64_t> offset;
  std::optional<uint16_t> recordType;
};

// A record whose body runs `overrun` bytes past the end of the data: kTruncated at the record.
Failure bodyPastTheData(uint64_t offset, uint16_t recordType, uint64_t bodyLength, uint64_t overrun);

// Sets the Python exception for the C++ exception being handled (call inside a catch block), for the
// module's own CPython types, whose methods pybind11 does not wrap.
void setPythonError() noexcept;

// Runs the body of a method of those types: its result, or null with the Python exception set.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    setPythonError();
    return nullptr;
  }
}


}  // namespace qern::python
