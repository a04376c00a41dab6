// Reader.headers(): the header fields of every top-level record at once, as arrays.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "source.h"

namespace qern::python {

// One column a field: numpy arrays over the module's own memory where numpy can be imported,
// otherwise array.array.
struct Headers {
  pybind11::object type, schema, offset, headerLength, bodyLength;
  size_t count = 0;
};

Headers readHeaders(Source& source);
void bindHeaders(pybind11::module_& module);

}  // namespace qern::python
