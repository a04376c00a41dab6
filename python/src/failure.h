// qern.Error: the exception for every failure the component reports and for damaged data.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "qern/qern.hpp"

namespace qern::python {

// The status of a read that came up short: the component answered S_OK with its end-of-data flag set,
// or the data ends inside a header or before a body's end.
inline constexpr HRESULT kShortRead = S_FALSE;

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

// Throws Failure for a failure status or a raised end-of-data flag; `what` names the operation.
void checkLoad(HRESULT status, VARIANT_BOOL atEnd, const char* what, uint64_t offset,
               std::optional<uint16_t> recordType);
// Throws Failure for a failure status of a write.
void checkSave(HRESULT status, const char* what, std::optional<uint16_t> recordType);


}  // namespace qern::python
