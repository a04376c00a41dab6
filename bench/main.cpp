// The benchmark program: builds the data, verifies every implementation, runs the cases, prints the table.
#include <cstring>
#include <iostream>

#include "cases.h"
#include "protobuf_format.h"
#include "table_reporter.h"
#include "verify.h"
#include "workloads.h"

// Besides Google Benchmark's own flags: --no-verify skips the verification, --verify-only stops after it.
// Exits with 1 when the verification fails or any case erred.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bool verify = true;
  bool verifyOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-verify") == 0) {
      verify = false;
    } else if (std::strcmp(argv[i], "--verify-only") == 0) {
      verifyOnly = true;
    } else {
      std::cerr << "unknown argument: " << argv[i] << "\n";
      return 2;
    }
  }

  bench::workloads();
  bench::protobufStreams();
  if (verify || verifyOnly) {
    if (!bench::verifyAll()) return 1;
    std::cerr << "verification passed: every implementation reads and writes the same values\n";
  }
  if (verifyOnly) return 0;

  bench::registerMemcpyCases();
  bench::registerPlainCases();
  bench::registerProtobufCases();
  bench::registerMsgpackCases();
  bench::registerCborCases();
  bench::registerQernCases();
  bench::registerLayerCases();
  bench::registerPairedCases();
  bench::registerQueuedCases();
  // Progress goes to stderr, so that stdout carries only the table.
  bench::TableReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable(std::cout);
  benchmark::Shutdown();
  return reporter.anyFailed() ? 1 : 0;
}
