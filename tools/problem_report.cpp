// Damage lines kept in a spool, mismatches counted.
#include "problem_report.h"

#include <string>

namespace qern::tool {

void ProblemReport::add(const Problem& problem) {
  if (problem.damage) {
    damage_.append("qern: damaged data at offset " + std::to_string(problem.offset) + ": " + problem.message + "\n");
  } else {
    ++mismatches_;
  }
}

void ProblemReport::write(std::ostream& err) {
  damage_.copyTo(err);
  if (mismatches_) {
    err << "qern: " << mismatches_ << (mismatches_ == 1 ? " body does" : " bodies do")
        << " not match the schema (marked with !)\n";
  }
}

}  // namespace qern::tool
