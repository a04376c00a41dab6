// The report a dump closes with on standard error: each damage found, then how many bodies do not
// match the schema.
#pragma once

#include <cstdint>
#include <ostream>

#include "model.h"
#include "text_spool.h"

namespace qern::tool {

class ProblemReport {
 public:
  void add(const Problem& problem);
  void write(std::ostream& err);

 private:
  TextSpool damage_;
  uint64_t mismatches_ = 0;
};

}  // namespace qern::tool
