// A console reporter that also collects each case's time and prints the comparison table at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace bench {

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // The table in Markdown, then one line per target: met or missed, and by how much; then every case
  // that erred.
  void printTable(std::ostream& out) const;
  bool anyFailed() const { return !failed_.empty(); }

 private:
  struct Result {
    double nsPerIteration = 0;
    double values = 0;
    double bytes = 0;
    std::map<std::string, double> counters;  // every counter the case reported, by name
  };
  // Keyed by workload, then direction, then implementation.
  using Key = std::vector<std::string>;
  const Result* find(const std::string& workload, const std::string& direction, const std::string& impl) const;
  const Result* memcpyFor(const std::string& workload, const std::string& direction) const;
  // impl's time over base's on the same workload and direction; NaN when either is missing.
  double ratio(const std::string& workload, const std::string& direction, const std::string& impl,
               const std::string& base) const;

  std::map<Key, Result> results_;
  std::set<std::string> failed_;
};

}  // namespace bench
