// The order the cases run in: grouped by "<workload>/<direction>", the groups of one direction of a
// workload and its variants (c_nested and c_nested_depth10, b_headers and b_headers_mixed) together.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "cases.h"

namespace bench {

namespace {

struct QueuedCase {
  std::string name;
  std::function<void(benchmark::State&)> run;
};

std::vector<QueuedCase>& queuedCases() {
  static std::vector<QueuedCase> cases;
  return cases;
}

// "a_records/read/qern" -> "a_records/read".
std::string groupOf(const std::string& name) { return name.substr(0, name.rfind('/')); }

// "c_nested_depth10/write-warm" -> "c_nested/write-warm": the workload's first two words.
std::string familyOf(const std::string& group) {
  const size_t directionAt = group.find('/');
  const size_t secondWordEnd = group.find('_', group.find('_') + 1);
  const size_t stemEnd = secondWordEnd < directionAt ? secondWordEnd : directionAt;
  return group.substr(0, stemEnd) + group.substr(directionAt);
}

// Within a group the cases the targets compare (ours, protobuf's, memcpy's) run first, next to each
// other, and the other peers after them; otherwise as queued.
int rankInGroup(const std::string& name) {
  const std::string impl = name.substr(name.rfind('/') + 1);
  for (const char* other : {"plain", "msgpack", "cbor"}) {
    if (impl.starts_with(other)) return 1;
  }
  return 0;
}

}  // namespace

void queueCase(std::string name, std::function<void(benchmark::State&)> run) {
  queuedCases().push_back({std::move(name), std::move(run)});
}

// Hands the queued cases to Google Benchmark in that order, each in milliseconds of real time, with
// the fixed iteration count QERN_BENCH_ITERATIONS asks for (bench/callgrind.sh runs one iteration).
void registerQueuedCases() {
  std::map<std::string, size_t> familySeen, groupSeen;
  for (const QueuedCase& c : queuedCases()) {
    const std::string group = groupOf(c.name);
    familySeen.emplace(familyOf(group), familySeen.size());
    groupSeen.emplace(group, groupSeen.size());
  }
  // (family's place, group's place, rank in the group, queue position)
  std::vector<std::tuple<size_t, size_t, int, size_t>> order;
  for (size_t i = 0; i < queuedCases().size(); ++i) {
    const std::string group = groupOf(queuedCases()[i].name);
    order.emplace_back(familySeen[familyOf(group)], groupSeen[group], rankInGroup(queuedCases()[i].name), i);
  }
  std::sort(order.begin(), order.end());
  const char* iterations = std::getenv("QERN_BENCH_ITERATIONS");
  for (const auto& [family, group, rank, index] : order) {
    QueuedCase& c = queuedCases()[index];
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name.c_str(), std::move(c.run));
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (iterations) b->Iterations(std::atoll(iterations));
  }
  queuedCases().clear();
}

}  // namespace bench
