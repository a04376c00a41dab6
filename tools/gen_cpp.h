// qern gen --cpp: C++ record types from a schema, one struct per described record, reading and
// writing themselves through the host layer (qern/qern.hpp).
#pragma once

#include <string>

#include "schema.h"

namespace qern::tool {

struct GenCppOptions {
  std::string nameSpace = "records";  // of the generated code
  std::string source;                 // the schema's file name, for the header comment
  std::string output;                 // the generated file's name, for its first line
};

// The text of the header. Throws UsageError for a schema whose names cannot become distinct C++
// names or whose namespace is not a C++ name.
std::string generateCpp(const Schema& schema, const GenCppOptions& options);

}  // namespace qern::tool
