// The parts of the extension module, each adding its types and functions to it.
#pragma once

#include <pybind11/pybind11.h>

namespace qern::python {

void bindErrors(pybind11::module_& module);
void bindDocuments(pybind11::module_& module);
void bindCursor(pybind11::module_& module);
void bindRecords(pybind11::module_& module);
void bindRecordTypes(pybind11::module_& module);
void bindWriter(pybind11::module_& module);

}  // namespace qern::python
