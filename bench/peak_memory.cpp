// Peak memory of writing (and binding) a 256 MiB stream, each scenario alone in a child process.
//
// A child notes its peak resident size after its setup, runs the scenario, and notes the peak again;
// the growth is what the scenario cost on top of the setup. The rule: writing N bytes peaks below
// 3 × N plus a constant; binding a host block with initRead2 copies nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qern_host.h"

namespace {

using bench::QernObject;
using bench::WrittenBuffer;

constexpr size_t kStreamSize = size_t{256} << 20;
constexpr size_t kRecordSize = size_t{1} << 20;
// A 1 MiB record: a 6-byte header (word and 4-byte length) and its body.
constexpr size_t kBodySize = kRecordSize - 6;
constexpr size_t kRecordsInStream = kStreamSize / kRecordSize;

double peakBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

std::vector<BYTE> pattern(size_t size) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 131 + 7);
  return bytes;
}

struct Outcome {
  size_t streamBytes = 0;
  bool ok = false;
};

// 256 records of 1 MiB each at the outermost level, then getWriteBuf.
Outcome writeBlocks(ISQERN3* qern, const std::vector<BYTE>& body, bool inOneOuterRecord) {
  Outcome outcome;
  bool ok = SUCCEEDED(qern->initWrite());
  if (inOneOuterRecord) ok &= SUCCEEDED(qern->startRecord(1, 0x0550));
  for (size_t i = 0; i < kRecordsInStream && ok; ++i) {
    ok &= SUCCEEDED(qern->startRecord(2, 0x0550));
    ok &= SUCCEEDED(qern->saveBlock(const_cast<BYTE*>(body.data()), static_cast<ULONG>(body.size())));
    ok &= SUCCEEDED(qern->endRecord());
  }
  if (inOneOuterRecord) ok &= SUCCEEDED(qern->endRecord());
  WrittenBuffer out;
  ok &= SUCCEEDED(qern->getWriteBuf(out.data(), out.size()));
  outcome.streamBytes = out.count();
  outcome.ok = ok;
  return outcome;
}

// Records of workload (a) until the stream holds 256 MiB, then getWriteBuf.
Outcome writeSmallRecords(ISQERN3* qern) {
  Outcome outcome;
  bool ok = SUCCEEDED(qern->initWrite());
  BSTR text = SysAllocString(u"a123456789");
  ULONG size = 0;
  for (size_t i = 0; ok && size < kStreamSize; ++i) {
    qern->startRecord(21, 0x0550);
    qern->saveUShort(static_cast<USHORT>(i));
    qern->saveLong(static_cast<LONG>(i * 2654435761u));
    qern->saveDouble(static_cast<double>(i) * 0.25);
    qern->saveTwip(static_cast<LONG>(i % 70000));
    qern->saveBSTR(text);
    qern->saveDate(40000.0 + static_cast<double>(i % 20000));
    ok &= SUCCEEDED(qern->endRecord());
    if (i % 4096 == 0) ok &= SUCCEEDED(qern->Size(&size));
  }
  SysFreeString(text);
  WrittenBuffer out;
  ok &= SUCCEEDED(qern->getWriteBuf(out.data(), out.size()));
  outcome.streamBytes = out.count();
  outcome.ok = ok;
  return outcome;
}

// The host's 256 MiB block read through, every header and every body into `buffer`, after initRead2
// or initRead.
Outcome readHostBlock(ISQERN3* qern, HGLOBAL handle, bool copying, std::vector<BYTE>& buffer) {
  Outcome outcome;
  outcome.streamBytes = GlobalSize(handle);
  const auto size = static_cast<ULONG>(outcome.streamBytes);
  bool ok = copying ? SUCCEEDED(qern->initRead(static_cast<BYTE*>(GlobalLock(handle)), size))
                    : SUCCEEDED(qern->initRead2(static_cast<BYTE*>(handle), 0));
  if (copying) GlobalUnlock(handle);
  QERNHeaderDataTag header;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  size_t records = 0;
  while (ok) {
    ok &= SUCCEEDED(qern->loadHeader(&header, &atEnd));
    if (atEnd) break;
    ok &= SUCCEEDED(qern->loadBlock(buffer.data(), header.byteValueLength, &atEnd));
    ++records;
  }
  outcome.ok = ok && records == kRecordsInStream;
  return outcome;
}

HGLOBAL streamOfBlocks(const std::vector<BYTE>& body) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, kStreamSize);
  auto* p = static_cast<BYTE*>(GlobalLock(handle));
  for (size_t i = 0; i < kRecordsInStream; ++i, p += kRecordSize) {
    const BYTE header[6] = {0xC0, 0x02, static_cast<BYTE>(kBodySize >> 24), static_cast<BYTE>(kBodySize >> 16),
                            static_cast<BYTE>(kBodySize >> 8), static_cast<BYTE>(kBodySize)};
    std::memcpy(p, header, sizeof header);
    std::memcpy(p + sizeof header, body.data(), kBodySize);
  }
  GlobalUnlock(handle);
  return handle;
}

enum class Scenario { blocks, nestedBlocks, smallRecords, bindWithoutCopy, bindWithCopy };

struct ScenarioInfo {
  Scenario scenario;
  const char* title;
  double allowedFactor;  // growth allowed as a multiple of the stream size
};

constexpr ScenarioInfo kScenarios[] = {
    {Scenario::blocks, "write 256 records of 1 MiB, getWriteBuf", 3.0},
    {Scenario::nestedBlocks, "write the same inside one outer record, getWriteBuf", 3.0},
    {Scenario::smallRecords, "write records of workload (a) up to 256 MiB, getWriteBuf", 3.0},
    {Scenario::bindWithoutCopy, "initRead2 over a host block of 256 MiB, read through", 0.0},
    {Scenario::bindWithCopy, "initRead of the same bytes (copies), read through", 1.0},
};

// Runs in the child: prints one table row and exits.
[[noreturn]] void runChild(const ScenarioInfo& info) {
  const std::vector<BYTE> body = pattern(kBodySize);
  HGLOBAL host = nullptr;
  const bool reads = info.scenario == Scenario::bindWithoutCopy || info.scenario == Scenario::bindWithCopy;
  if (reads) host = streamOfBlocks(body);
  std::vector<BYTE> readBuffer(reads ? kBodySize : 0, 1);
  QernObject qern;
  const double before = peakBytes();

  Outcome outcome;
  switch (info.scenario) {
    case Scenario::blocks: outcome = writeBlocks(qern.get(), body, false); break;
    case Scenario::nestedBlocks: outcome = writeBlocks(qern.get(), body, true); break;
    case Scenario::smallRecords: outcome = writeSmallRecords(qern.get()); break;
    case Scenario::bindWithoutCopy: outcome = readHostBlock(qern.get(), host, false, readBuffer); break;
    case Scenario::bindWithCopy: outcome = readHostBlock(qern.get(), host, true, readBuffer); break;
  }
  const double growth = peakBytes() - before;
  const double n = static_cast<double>(outcome.streamBytes);
  const double mib = 1024.0 * 1024.0;
  // Allowance for the constant: allocator slack and the 1 MiB pieces the scenarios move.
  const double constant = 16 * mib;
  const bool met = outcome.ok && growth <= info.allowedFactor * n + constant;
  std::printf("| %s | %.0f MiB | %.0f MiB | %.1f MiB | %.2f × N | %s |\n", info.title, n / mib, before / mib,
              growth / mib, growth / n, !outcome.ok ? "FAILED" : met ? "met" : "missed");
  std::fflush(stdout);
  if (host) GlobalFree(host);
  std::_Exit(outcome.ok ? 0 : 1);
}

}  // namespace

int main() {
  std::printf("| scenario | stream N | peak before | peak growth | growth / N | rule |\n");
  std::printf("|---|---:|---:|---:|---:|---|\n");
  std::fflush(stdout);
  int failures = 0;
  for (const ScenarioInfo& info : kScenarios) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) runChild(info);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
  }
  std::printf("\nRule: writing N bytes grows the peak by less than 3 × N (plus 16 MiB); initRead2 by nothing "
              "beyond that constant; initRead by one copy.\n");
  return failures == 0 ? 0 : 1;
}
