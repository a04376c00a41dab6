// Collecting results (the median when cases repeat) and printing the table and the target checks.
#include "table_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "cases.h"

namespace bench {

namespace {

// "a_records/read/qern" becomes the three parts workload, direction and implementation, which
// together form the key of a result.
std::vector<std::string> splitName(const std::string& name) {
  std::vector<std::string> parts;
  std::stringstream in(name);
  for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
  return parts;
}

// This is also a prefix of kDepthsInTurn, so code that matches on it has to rule that name out
// first.
constexpr const char kSweepPrefix[] = "c_nested_depth";
constexpr const char kDepthsInTurn[] = "c_nested_depths_in_turn";
constexpr const char kDepthCounterPrefix[] = "ns_per_long_depth";
constexpr const char kPairedPrefix[] = "paired_";

std::string workloadTitle(const std::string& workload) {
  if (workload == "a_records") return "(a) 1M records of 6 values";
  if (workload == "b_headers") return "(b) 1M headers, bodies unread";
  if (workload == "b_headers_mixed") return "(b) 1M headers, 1- and 2-byte lengths at random";
  if (workload == "b_headers_grouped") return "(b) 1M headers, 1- and 2-byte lengths grouped";
  if (workload == "c_nested") return "(c) 10k chains nested 100 deep";
  if (workload == kDepthsInTurn) return "(c) 1M longs at each depth, 1, 10, 100 and 1000 in turn";
  // sizeof counts the terminating null, hence the - 1: "c_nested_depth10" leaves "10". The exact
  // test for kDepthsInTurn has to come before this one, or that case would be titled as nested
  // "s_in_turn" deep.
  if (workload.rfind(kSweepPrefix, 0) == 0) return "(c) 1M longs nested " + workload.substr(sizeof kSweepPrefix - 1) + " deep";
  if (workload == "d_blocks") return "(d) 64 blocks of 1 MiB";
  if (workload == "e_texts") return "(e) 1M non-ASCII strings";
  return workload;
}

// The prefix tests let the mixed and grouped header cases and all the nesting cases share their
// family's unit.
const char* valueUnit(const std::string& workload) {
  if (workload.rfind("b_headers", 0) == 0) return "header";
  if (workload.rfind("c_nested", 0) == 0) return "long";
  if (workload == "d_blocks") return "block";
  if (workload == "e_texts") return "string";
  return "value";
}

// The pattern must hold exactly one conversion, for a double; a literal percent sign is written
// %%. Output longer than 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Nanoseconds, or microseconds for the large values of the block workload.
std::string perValue(double ns) { return ns < 1e4 ? format("%.2f ns", ns) : format("%.1f µs", ns / 1e3); }

// Sets the order of rows within a workload. A result whose direction is not listed here gets no
// row.
constexpr const char* kDirections[] = {"write-fresh", "write-warm", "read", "walk"};
constexpr const char* kFamilies[] = {"memcpy", "plain", "protobuf", "msgpack", "cbor", "qern"};

// Implementations in family order, each family's own row before its variants.
size_t familyRank(const std::string& impl) {
  // "qern-no-getWriteBuf" gives "qern", and a name without a dash is taken whole. A family not in
  // the list ranks after all the listed ones.
  const std::string family = impl.substr(0, impl.find('-'));
  const auto* at = std::find(std::begin(kFamilies), std::end(kFamilies), family);
  return static_cast<size_t>(at - std::begin(kFamilies));
}

bool implBefore(const std::string& a, const std::string& b) {
  const size_t ra = familyRank(a);
  const size_t rb = familyRank(b);
  // Within a family the shorter name goes first, which puts "qern" ahead of "qern-hpp". Equal
  // lengths fall back to alphabetical order, so two different names never tie.
  return ra != rb ? ra < rb : a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const Key key = splitName(run.run_name.function_name);
    // Names with any other number of parts appear in the console output alone, not in the table or
    // among the failures.
    if (key.size() != 3) continue;
    if (run.error_occurred) {
      // A failed run stores no result, so its time cannot enter a ratio; printTable lists it at
      // the end.
      failed_.insert(run.run_name.function_name + ": " + run.error_message);
      continue;
    }
    const bool repeated = run.repetitions > 1;
    // With repetitions the single runs and the other aggregates are passed over and only the
    // median is stored. Without them there is no aggregate, and the next line takes the plain run.
    if (repeated && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) continue;
    if (!repeated && run.run_type != Run::RT_Iteration) continue;
    Result result;
    // The adjusted time is per iteration in the case's own unit, and the multiplier is how many of
    // those units make a second. 2.5 ms gives 2.5 / 1e3 * 1e9 = 2,500,000 ns.
    result.nsPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    const auto values = run.counters.find("values");
    const auto bytes = run.counters.find("bytes");
    if (values != run.counters.end()) result.values = values->second.value;
    if (bytes != run.counters.end()) result.bytes = bytes->second.value;
    // All counters are kept by name, because the target lines look up the per-depth times and the
    // paired ratios later.
    for (const auto& [name, counter] : run.counters) result.counters[name] = counter.value;
    results_[key] = result;
  }
}

const TableReporter::Result* TableReporter::find(const std::string& workload, const std::string& direction,
                                                 const std::string& impl) const {
  const auto it = results_.find(Key{workload, direction, impl});
  // Null means the case did not run or failed. Callers test for it, so a run of only some cases
  // still prints.
  return it == results_.end() ? nullptr : &it->second;
}

// Writers against memcpy into the same kind of memory; readers against memcpy of the stream into
// warm memory.
const TableReporter::Result* TableReporter::memcpyFor(const std::string& workload, const std::string& direction) const {
  // A memcpy case of the same direction wins. A walk without one is set against the read copy, so
  // b_headers/walk uses b_headers/read/memcpy. A writer without one gets null and a dash in the
  // table.
  if (const Result* shaped = find(workload, direction, "memcpy")) return shaped;
  if (direction == "walk" || direction == "read") return find(workload, "read", "memcpy");
  return nullptr;
}

double TableReporter::ratio(const std::string& workload, const std::string& direction, const std::string& impl,
                            const std::string& base) const {
  const Result* r = find(workload, direction, impl);
  const Result* b = find(workload, direction, base);
  // Below 1 means `impl` is faster than `base`. NaN stands for a missing side, and callers have to
  // test it with isnan, since comparisons with NaN are false and verdict would call it missed.
  return r && b ? r->nsPerIteration / b->nsPerIteration : NAN;
}

void TableReporter::printTable(std::ostream& out) const {
  out << "\n| workload | direction | implementation | time per value | MB/s | time × protobuf | time × memcpy |\n"
      << "|---|---|---|---:|---:|---:|---:|\n";
  std::vector<std::string> workloads;
  for (const auto& [key, result] : results_) {
    if (key[0].rfind(kPairedPrefix, 0) == 0) continue;  // their ratios go to the target lines
    // Looking at the last entry alone removes duplicates only because results_ is walked in key
    // order, which keeps a workload's results together.
    if (workloads.empty() || workloads.back() != key[0]) workloads.push_back(key[0]);
  }
  for (const std::string& workload : workloads) {
    for (const char* direction : kDirections) {
      std::vector<std::string> impls;
      for (const auto& [key, result] : results_) {
        if (key[0] == workload && key[1] == direction) impls.push_back(key[2]);
      }
      std::sort(impls.begin(), impls.end(), implBefore);
      for (const std::string& impl : impls) {
        // This one cannot be null, as the name was just taken from results_ under the same
        // workload and direction. The two below can be, and then print a dash.
        const Result* r = find(workload, direction, impl);
        const Result* pb = find(workload, direction, "protobuf");
        const Result* copy = memcpyFor(workload, direction);
        // Bytes per nanosecond times 1e3 is millions of bytes per second: 500,000 bytes in 250,000
        // ns is 2 bytes per ns, or 2000 MB/s. Protobuf's own row shows 1.00 in its column.
        out << "| " << workloadTitle(workload) << " | " << direction << " | " << impl << " | "
            << perValue(r->nsPerIteration / r->values) << "/" << valueUnit(workload) << " | "
            << format("%.0f", r->bytes / r->nsPerIteration * 1e3) << " | "
            << (pb ? format("%.2f", r->nsPerIteration / pb->nsPerIteration) : "–") << " | "
            << (copy ? format("%.2f", r->nsPerIteration / copy->nsPerIteration) : "–") << " |\n";
      }
    }
  }

  out << "\nTargets (protobuf's rows read each string into a BSTR of its own, as QERN's host receives it):\n";
  auto verdict = [&](double value, double limit, bool atMost) {
    // A value equal to the limit is met. The unrounded value is judged, so 1.304 against 1.3
    // prints as 1.30 and still reads "missed by 0%".
    const bool met = atMost ? value <= limit : value >= limit;
    // The miss is relative to the limit: a time ratio of 1.5 against 1.3 is missed by 15%, a
    // throughput share of 0.6 against 0.7 by 14%.
    return met ? std::string("met") : "missed by " + format("%.0f%%", std::fabs(value / limit - 1) * 100);
  };
  // From the case that alternates both sides within each iteration where it ran, with the ratio of the
  // rows above beside it; otherwise from the rows alone.
  auto versusProtobuf = [&](const char* workload, const char* direction, double limit, const char* what) {
    const double rows = ratio(workload, direction, "qern", "protobuf");
    const Result* paired = find(kPairedPrefix + std::string(workload), direction, "qern-protobuf");
    if (paired && paired->counters.count("ratio") != 0) {
      // A paired case that reports "ratio" must report "qern_ns" and "protobuf_ns" too, as at()
      // throws on a missing counter.
      const double r = paired->counters.at("ratio");
      out << "- " << what << ": " << format("%.2f", r) << "× protobuf's time, the two alternating in one case ("
          << perValue(paired->counters.at("qern_ns")) << " against " << perValue(paired->counters.at("protobuf_ns"))
          << " a " << valueUnit(workload) << "; the rows above give "
          << (std::isnan(rows) ? std::string("–") : format("%.2f", rows) + "×") << ") (target at most "
          << format("%.1f", limit) << "×): " << verdict(r, limit, true) << "\n";
      return;
    }
    // Without a paired result and without both rows there is nothing to judge, so the target gets
    // no line.
    if (std::isnan(rows)) return;
    out << "- " << what << ": " << format("%.2f", rows) << "× protobuf's time (target at most "
        << format("%.1f", limit) << "×): " << verdict(rows, limit, true) << "\n";
  };
  versusProtobuf("a_records", "read", 1.3, "(a) reading values");
  versusProtobuf("a_records", "write-warm", 1.6, "(a) writing values, warm memory");
  versusProtobuf("b_headers", "walk", 1.5, "(b) walking headers");
  versusProtobuf("c_nested", "write-warm", 4.0, "(c) writing records nested 100 deep, warm memory");
  versusProtobuf("e_texts", "read", 1.3, "(e) reading strings");

  // Per-long cost of nested writes from depth 1 to 1000, against depth 1: the target from the case
  // that writes every depth in turn, and for information from the cases that write one depth each.
  if (const Result* inTurn = find(kDepthsInTurn, "write-warm", "qern")) {
    // The full name is looked up, so depth 1 is not confused with depth 10 or 100. Without this
    // baseline the whole line is left out.
    const auto flat = inTurn->counters.find(std::string(kDepthCounterPrefix) + "1");
    if (flat != inTurn->counters.end()) {
      std::vector<std::pair<double, double>> depths;  // (depth, per-long time)
      for (const auto& [name, ns] : inTurn->counters) {
        if (name.rfind(kDepthCounterPrefix, 0) == 0) {
          depths.emplace_back(std::stod(name.substr(sizeof kDepthCounterPrefix - 1)), ns);
        }
      }
      // Sorts by depth as a number; as text, "1000" would come before "2".
      std::sort(depths.begin(), depths.end());
      double worst = 0;
      std::string line;
      for (const auto& [depth, ns] : depths) {
        // 12 ns against 10 ns at depth 1 is 0.2, printed as +20%. Depth 1 itself comes out as 0.
        const double drift = ns / flat->second - 1;
        // The size of the drift counts, not its sign, so a depth that is more than 25% faster than
        // depth 1 misses the target as well.
        worst = std::max(worst, std::fabs(drift));
        line += format(" depth %.0f ", depth) + perValue(ns) + format(" (%+.0f%%);", drift * 100);
      }
      out << "- (c) per-long cost against depth 1, every depth in turn in each iteration, warm memory:" << line
          << " (target within ±25%): " << (worst <= 0.25 ? "met" : "missed") << "\n";
    }
  }
  if (const Result* flat = find(std::string(kSweepPrefix) + "1", "write-warm", "qern")) {
    std::string line;
    for (const auto& [key, result] : results_) {
      // c_nested joins the sweep as its depth of 100. The in-turn case shares the prefix but mixes
      // all depths in one time, so it is kept out.
      const bool sweep = (key[0].rfind(kSweepPrefix, 0) == 0 && key[0] != kDepthsInTurn) || key[0] == "c_nested";
      if (!sweep || key[1] != "write-warm" || key[2] != "qern") continue;
      // Both sides are divided by their own value counts first, so cases that write different
      // numbers of longs can still be compared.
      const double drift = result.nsPerIteration / result.values / (flat->nsPerIteration / flat->values) - 1;
      // Drops the leading "(c) " from the title, since the line is already about those cases.
      line += " " + workloadTitle(key[0]).substr(4) + " " + format("%+.0f%%", drift * 100) + ";";
    }
    out << "- for information, the same from the cases that write one depth each, one case after another:" << line
        << "\n";
  }

  auto versusMemcpy = [&](const char* impl, const char* qernDirection, const char* copyDirection, double limit,
                          const char* what) {
    const Result* q = find("d_blocks", qernDirection, impl);
    const Result* copy = find("d_blocks", copyDirection, "memcpy");
    if (!q || !copy) return;
    // Time is inverse to throughput, so memcpy's time goes on top: 6 ms against QERN's 10 ms is a
    // share of 0.60. This holds as long as both cases move the same number of bytes per iteration.
    const double share = copy->nsPerIteration / q->nsPerIteration;
    out << "- (d) " << what << ": " << format("%.2f", share) << " of memcpy's throughput (target at least "
        << format("%.2f", limit) << "): " << verdict(share, limit, false) << "\n";
  };
  versusMemcpy("qern", "write-fresh", "write-fresh", 0.7, "writing blocks then getWriteBuf, fresh memory");
  versusMemcpy("qern", "write-warm", "write-warm", 0.25, "writing blocks then getWriteBuf, warm memory");
  versusMemcpy("qern-no-getWriteBuf", "write-fresh", "write-fresh", 0.7, "writing blocks alone, fresh memory");
  versusMemcpy("qern-no-getWriteBuf", "write-warm", "write-warm", 0.25, "writing blocks alone, warm memory");
  versusMemcpy("qern", "read", "read", 0.5, "reading blocks");

  // The C++ host layer against the raw interface it calls (layer_bench.cpp).
  for (const char* layer : {"qern-hpp", "qern-hpp-throwing"}) {
    // The base here is QERN's own raw row, not protobuf, so the ratio shows what the layer adds. A
    // layer that did not run gives NaN and no line.
    const double r = ratio("a_records", "read", layer, "qern");
    if (std::isnan(r)) continue;
    out << "- (a) reading values through qern.hpp (" << layer << "): " << format("%.2f", r)
        << "× the raw interface's time (target at most 1.10×): " << verdict(r, 1.10, true) << "\n";
  }

  for (const std::string& failure : failed_) out << "- FAILED " << failure << "\n";
}

}  // namespace bench
