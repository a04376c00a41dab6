// A console reporter that also collects each case's time and prints the comparison table at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The table in Markdown, then one line per target: met or missed, and by how much.
  void printTable(std::ostream& out) const;

 private:
  struct Result {
    double nsPerIteration = 0;
    double values = 0;
    double bytes = 0;
  };
  // Keyed by workload, then direction, then implementation.
  using Key = std::vector<std::string>;
  const Result* find(const std::string& workload, const std::string& direction, const std::string& impl) const;
  const Result* memcpyFor(const std::string& workload, const std::string& direction) const;

  std::map<Key, Result> results_;
};

}  // namespace bench
