// Collecting results (the median when cases repeat) and printing the table and the target checks.
#include "table_reporter.h"

#include <cstdio>
#include <sstream>

namespace bench {

namespace {

std::vector<std::string> splitName(const std::string& name) {
  std::vector<std::string> parts;
  std::stringstream in(name);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

const char* workloadTitle(const std::string& workload) {
  if (workload == "a_records") return "(a) 1M records of 6 values";
  if (workload == "b_headers") return "(b) 1M headers, bodies unread";
  if (workload == "c_nested") return "(c) 10k chains nested 100 deep";
  if (workload == "d_blocks") return "(d) 64 blocks of 1 MiB";
  if (workload == "e_texts") return "(e) 1M non-ASCII strings";
  return workload.c_str();
}

const char* valueUnit(const std::string& workload) {
  if (workload == "b_headers") return "header";
  if (workload == "c_nested") return "long";
  if (workload == "d_blocks") return "block";
  if (workload == "e_texts") return "string";
  return "value";
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Nanoseconds, or microseconds for the large values of the block workload.
std::string perValue(double ns) { return ns < 1e4 ? format("%.2f ns", ns) : format("%.1f µs", ns / 1e3); }

constexpr const char* kImplementations[] = {"memcpy", "memcpy-new-buffer", "plain", "protobuf", "qern",
                                            "qern-no-getWriteBuf", "qern-hpp", "qern-hpp-throwing"};
constexpr const char* kDirections[] = {"copy", "write", "read", "walk"};

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool repeated = run.repetitions > 1;
    if (repeated && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) continue;
    if (!repeated && run.run_type != Run::RT_Iteration) continue;
    const Key key = splitName(run.run_name.function_name);
    if (key.size() != 3) continue;
    Result result;
    result.nsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    const auto values = run.counters.find("values");
    const auto bytes = run.counters.find("bytes");
    if (values != run.counters.end()) result.values = values->second.value;
    if (bytes != run.counters.end()) result.bytes = bytes->second.value;
    results_[key] = result;
  }
}

const TableReporter::Result* TableReporter::find(const std::string& workload, const std::string& direction,
                                                 const std::string& impl) const {
  const auto it = results_.find(Key{workload, direction, impl});
  return it == results_.end() ? nullptr : &it->second;
}

const TableReporter::Result* TableReporter::memcpyFor(const std::string& workload, const std::string& direction) const {
  const Result* shaped = find(workload, direction, "memcpy");
  return shaped ? shaped : find(workload, "copy", "memcpy");
}

void TableReporter::printTable(std::ostream& out) const {
  out << "\n| workload | direction | implementation | time per value | MB/s | time × protobuf | time × memcpy |\n"
      << "|---|---|---|---:|---:|---:|---:|\n";
  std::vector<std::string> workloads;
  for (const auto& [key, result] : results_) {
    if (workloads.empty() || workloads.back() != key[0]) workloads.push_back(key[0]);
  }
  for (const std::string& workload : workloads) {
    for (const char* direction : kDirections) {
      for (const char* impl : kImplementations) {
        const Result* r = find(workload, direction, impl);
        if (!r) continue;
        const Result* pb = find(workload, direction, "protobuf");
        const Result* copy = memcpyFor(workload, direction);
        out << "| " << workloadTitle(workload) << " | " << direction << " | " << impl << " | "
            << perValue(r->nsPerIteration / r->values) << "/" << valueUnit(workload) << " | "
            << format("%.0f", r->bytes / r->nsPerIteration * 1e3) << " | "
            << (pb ? format("%.2f", r->nsPerIteration / pb->nsPerIteration) : "–") << " | "
            << (copy ? format("%.2f", r->nsPerIteration / copy->nsPerIteration) : "–") << " |\n";
      }
    }
  }

  out << "\nTargets:\n";
  auto versusProtobuf = [&](const char* workload, const char* direction, const char* impl, double limit,
                            const char* what) {
    const Result* q = find(workload, direction, impl);
    const Result* pb = find(workload, direction, "protobuf");
    if (!q || !pb) return;
    const double ratio = q->nsPerIteration / pb->nsPerIteration;
    const bool met = limit == 1.0 ? ratio < limit : ratio <= limit;
    out << "- " << what << ": " << format("%.2f", ratio) << "× protobuf's time (target "
        << (limit == 1.0 ? "below 1×" : format("at most %.0f×", limit)) << "): "
        << (met ? "met" : "missed by " + format("%.0f%%", (ratio / limit - 1) * 100)) << "\n";
  };
  auto versusMemcpy = [&](const char* direction, const char* impl, const char* what) {
    const Result* q = find("d_blocks", direction, impl);
    const Result* copy = memcpyFor("d_blocks", direction);
    if (!q || !copy) return;
    const double share = copy->nsPerIteration / q->nsPerIteration;
    out << "- " << what << ": " << format("%.2f", share) << " of memcpy's throughput (target at least 0.50): "
        << (share >= 0.5 ? "met" : "missed by " + format("%.0f%%", (1 - share / 0.5) * 100)) << "\n";
  };
  versusProtobuf("a_records", "read", "qern", 2.0, "(a) reading values");
  versusProtobuf("a_records", "write", "qern", 2.0, "(a) writing values");
  versusProtobuf("b_headers", "walk", "qern", 1.0, "(b) walking headers");
  versusMemcpy("read", "qern", "(d) reading blocks");
  versusMemcpy("write", "qern", "(d) writing blocks, getWriteBuf included");
  versusMemcpy("write", "qern-no-getWriteBuf", "(d) writing blocks, bytes left in the main stream");
  // The C++ host layer against the raw interface it calls (layer_bench.cpp).
  for (const char* layer : {"qern-hpp", "qern-hpp-throwing"}) {
    const Result* q = find("a_records", "read", layer);
    const Result* raw = find("a_records", "read", "qern");
    if (!q || !raw) continue;
    const double ratio = q->nsPerIteration / raw->nsPerIteration;
    out << "- (a) reading values through qern.hpp (" << layer << "): " << format("%.2f", ratio)
        << "× the raw interface's time (target at most 1.10×): "
        << (ratio <= 1.10 ? "met" : "missed by " + format("%.0f%%", (ratio / 1.10 - 1) * 100)) << "\n";
  }
  const Result* fresh = find("d_blocks", "write", "memcpy-new-buffer");
  const Result* inStream = find("d_blocks", "write", "qern-no-getWriteBuf");
  if (fresh && inStream) {
    out << "- (d) for comparison: writing the records alone takes "
        << format("%.2f", inStream->nsPerIteration / fresh->nsPerIteration)
        << "× the time of memcpy into new memory (memcpy-new-buffer), whose own gap to memcpy is the first touch "
           "of each new page\n";
  }
}

}  // namespace bench
