// The table of live global memory handles: a hash of handle addresses chained through the blocks themselves.
#include "handle_table.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "global_block.h"

namespace qern::platform {

namespace {

constexpr size_t kFirstBuckets = 1024;

// Constant-initialised, so a block made during any static initialisation already finds the table.
constinit std::mutex tableLock;
constinit GlobalBlock* firstBuckets[kFirstBuckets] = {};
constinit GlobalBlock** buckets = firstBuckets;
constinit size_t bucketCount = kFirstBuckets;
constinit size_t handleCount = 0;

size_t bucketOf(const void* handle, size_t count) {
  const auto address = reinterpret_cast<uintptr_t>(handle);
  return static_cast<size_t>((static_cast<uint64_t>(address >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & (count - 1);
}

// Twice the buckets once the chains average two blocks; kept as they are when memory is short.
void growIfCrowded() {
  if (handleCount <= 2 * bucketCount || bucketCount > SIZE_MAX / (2 * sizeof(GlobalBlock*))) return;
  const size_t grown = 2 * bucketCount;
  auto* fresh = static_cast<GlobalBlock**>(std::calloc(grown, sizeof(GlobalBlock*)));
  if (!fresh) return;
  for (size_t i = 0; i < bucketCount; ++i) {
    for (GlobalBlock* block = buckets[i]; block;) {
      GlobalBlock* next = block->nextHandle;
      const size_t slot = bucketOf(handleOf(block), grown);
      block->nextHandle = fresh[slot];
      fresh[slot] = block;
      block = next;
    }
  }
  if (buckets != firstBuckets) std::free(buckets);
  buckets = fresh;
  bucketCount = grown;
}

}  // namespace

void addHandle(GlobalBlock* block) {
  const std::lock_guard<std::mutex> hold(tableLock);
  ++handleCount;
  growIfCrowded();
  GlobalBlock*& head = buckets[bucketOf(handleOf(block), bucketCount)];
  block->nextHandle = head;
  head = block;
}

void removeHandle(GlobalBlock* block) {
  const std::lock_guard<std::mutex> hold(tableLock);
  for (GlobalBlock** link = &buckets[bucketOf(handleOf(block), bucketCount)]; *link; link = &(*link)->nextHandle) {
    if (*link == block) {
      *link = block->nextHandle;
      block->nextHandle = nullptr;
      --handleCount;
      return;
    }
  }
}

GlobalBlock* findHandle(const void* handle) {
  if (!handle) return nullptr;
  const std::lock_guard<std::mutex> hold(tableLock);
  for (GlobalBlock* block = buckets[bucketOf(handle, bucketCount)]; block; block = block->nextHandle) {
    if (handleOf(block) == handle) return block;
  }
  return nullptr;
}

}  // namespace qern::platform
