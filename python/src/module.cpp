// The extension module qern._qern: what it holds, in the order the types refer to each other.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "convert.h"

PYBIND11_MODULE(_qern, module) {
  using namespace qern::python;
  module.doc() = "The QERN component's reading, writing and JSON conversion of record streams.";
  initialiseConversions();
  bindErrors(module);
  bindDocuments(module);
  bindCursor(module);
  bindRecords(module);
  bindWriter(module);
}
