// Reaching the component: the one place that creates QERN objects for the tool, through the public
// C++ host layer (qern/qern.hpp), whose owning types the tool uses for every object it is handed.
#pragma once

#include "qern/qern.hpp"

namespace qern::tool {

// A new QERN object; throws ComponentError when it cannot be had.
qern::Object createCodec();

}  // namespace qern::tool
