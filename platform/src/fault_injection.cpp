// The fault-injection switch behind the fault points: per kind an arming and a call count, plus live-object counts.
#include "qern_platform/fault_injection.h"

#if defined(QERN_FAULT_INJECTION)

#include <atomic>

namespace qern::platform::fault {

namespace {

// Plain atomics only: shouldFail runs inside operator new and may not allocate or lock.
struct Arming {
  std::atomic<unsigned long long> nth{0};  // 0: not armed
  std::atomic<bool> fromNth{false};
  std::atomic<unsigned long long> calls{0};
  std::atomic<unsigned long long> injected{0};
};

Arming armings[kCallKindCount];

std::atomic<long long> liveGlobalBlocks{0};
std::atomic<long long> liveMemoryStreams{0};
std::atomic<long long> liveStrings{0};
std::atomic<long long> liveTaskBlocks{0};

Arming& armingOf(CallKind kind) { return armings[static_cast<int>(kind)]; }

}  // namespace

const char* nameOf(CallKind kind) {
  switch (kind) {
    case CallKind::globalAlloc: return "GlobalAlloc";
    case CallKind::taskAlloc: return "CoTaskMemAlloc";
    case CallKind::stringAlloc: return "SysAllocString";
    case CallKind::streamCreate: return "CreateStreamOnHGlobal";
    case CallKind::streamRead: return "Read";
    case CallKind::streamWrite: return "Write";
    case CallKind::streamSeek: return "Seek";
    case CallKind::streamStat: return "Stat";
    case CallKind::streamCopyTo: return "CopyTo";
    case CallKind::streamSetSize: return "SetSize";
    case CallKind::streamClone: return "Clone";
    case CallKind::objectNew: return "new";
  }
  return "?";
}

void arm(CallKind kind, unsigned long long nth, Mode mode) {
  Arming& arming = armingOf(kind);
  arming.nth.store(0);
  arming.calls.store(0);
  arming.injected.store(0);
  arming.fromNth.store(mode == Mode::fromNth);
  arming.nth.store(nth);
}

void disarmAll() {
  for (Arming& arming : armings) {
    arming.nth.store(0);
    arming.fromNth.store(false);
    arming.calls.store(0);
    arming.injected.store(0);
  }
}

unsigned long long callCount(CallKind kind) { return armingOf(kind).calls.load(); }

unsigned long long injectedCount(CallKind kind) { return armingOf(kind).injected.load(); }

bool shouldFail(CallKind kind) noexcept {
  Arming& arming = armingOf(kind);
  const unsigned long long call = arming.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  const unsigned long long nth = arming.nth.load(std::memory_order_relaxed);
  if (nth == 0) return false;
  const bool fails = arming.fromNth.load(std::memory_order_relaxed) ? call >= nth : call == nth;
  if (fails) arming.injected.fetch_add(1, std::memory_order_relaxed);
  return fails;
}

bool nextCallsPass(CallKind kind, unsigned long long count) noexcept {
  const Arming& arming = armingOf(kind);
  const unsigned long long nth = arming.nth.load(std::memory_order_relaxed);
  if (nth == 0 || count == 0) return true;
  const unsigned long long last = arming.calls.load(std::memory_order_relaxed) + count;
  if (arming.fromNth.load(std::memory_order_relaxed)) return last < nth;
  const unsigned long long first = last - count + 1;
  return nth < first || nth > last;
}

void countPassingCalls(CallKind kind, unsigned long long count) noexcept {
  armingOf(kind).calls.fetch_add(count, std::memory_order_relaxed);
}

LiveCounts liveCounts() {
  LiveCounts counts;
  counts.globalBlocks = liveGlobalBlocks.load();
  counts.memoryStreams = liveMemoryStreams.load();
  counts.strings = liveStrings.load();
  counts.taskBlocks = liveTaskBlocks.load();
  return counts;
}

void noteLive(LiveKind kind, int change) noexcept {
  switch (kind) {
    case LiveKind::globalBlock: liveGlobalBlocks.fetch_add(change, std::memory_order_relaxed); break;
    case LiveKind::memoryStream: liveMemoryStreams.fetch_add(change, std::memory_order_relaxed); break;
    case LiveKind::string: liveStrings.fetch_add(change, std::memory_order_relaxed); break;
    case LiveKind::taskBlock: liveTaskBlocks.fetch_add(change, std::memory_order_relaxed); break;
  }
}

}  // namespace qern::platform::fault

#endif  // QERN_FAULT_INJECTION
