// Global memory blocks (fixed and moveable) and the task allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/platform_under_test.h"
#include "qern/qern.h"

namespace {

using qern::testing::kOwnPlatformLayer;

bool allZero(const void* data, size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(GlobalMemory, AFixedHandleIsItsDataPointer) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 16u);
  std::memset(block, 0x5A, 16);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, AMoveableHandleIsDistinctFromItsDataAndCountsLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(block, nullptr);
  void* data = GlobalLock(block);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, block);
  std::memcpy(data, "ABCDEFGH", 8);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_NE(GlobalUnlock(block), FALSE);  // still locked once
  EXPECT_EQ(GlobalUnlock(block), FALSE);  // now unlocked
  EXPECT_EQ(std::memcmp(GlobalLock(block), "ABCDEFGH", 8), 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, ZeroInitAndSizeHoldForEveryModeAndSize) {
  for (UINT mode : {GMEM_FIXED, GMEM_MOVEABLE}) {
    for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{100}, SIZE_T{70000}}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
      HGLOBAL block = GlobalAlloc(mode | GMEM_ZEROINIT, size);
      ASSERT_NE(block, nullptr);
      // The system's layer may round a size up.
      if (kOwnPlatformLayer) {
        EXPECT_EQ(GlobalSize(block), size);
      } else {
        EXPECT_GE(GlobalSize(block), size);
      }
      if (size > 0) {
        void* data = GlobalLock(block);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(allZero(data, size));
        GlobalUnlock(block);
      }
      EXPECT_EQ(GlobalFree(block), nullptr);
    }
  }
}

TEST(GlobalMemory, ReAllocKeepsTheContentsAndZeroFillsWhatItAddsOnRequest) {
  for (UINT mode : {GMEM_FIXED, GMEM_MOVEABLE}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    HGLOBAL block = GlobalAlloc(mode, 8);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), "12345678", 8);
    GlobalUnlock(block);

    HGLOBAL grown = GlobalReAlloc(block, 5000, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    if (mode == GMEM_MOVEABLE) {
      EXPECT_EQ(grown, block);
    }
    EXPECT_EQ(GlobalSize(grown), 5000u);
    auto* data = static_cast<BYTE*>(GlobalLock(grown));
    EXPECT_EQ(std::memcmp(data, "12345678", 8), 0);
    EXPECT_TRUE(allZero(data + 8, 5000 - 8));
    GlobalUnlock(grown);

    HGLOBAL shrunk = GlobalReAlloc(grown, 3, GMEM_MOVEABLE);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(GlobalSize(shrunk), 3u);
    EXPECT_EQ(std::memcmp(GlobalLock(shrunk), "123", 3), 0);
    GlobalUnlock(shrunk);
    EXPECT_EQ(GlobalFree(shrunk), nullptr);
  }
}

// Moveable blocks crossing into, and growing within, the sizes that get a mapping of their own keep
// every byte and zero-fill what they add.
TEST(GlobalMemory, LargeMoveableBlocksKeepTheirBytesAsTheyGrow) {
  constexpr size_t kMiB = size_t{1} << 20;
  const std::vector<std::vector<size_t>> growths = {
      {8, 5 * kMiB, 20 * kMiB},          // from the heap to a mapping, then a larger mapping
      {6 * kMiB, 7 * kMiB, 30 * kMiB},   // within one mapping's length, then beyond it
  };
  for (const std::vector<size_t>& sizes : growths) {
    SCOPED_TRACE(testing::Message() << "from " << sizes.front() << " bytes");
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizes.front());
    ASSERT_NE(block, nullptr);
    auto* data = static_cast<BYTE*>(GlobalLock(block));
    for (size_t i = 0; i < sizes.front(); ++i) data[i] = static_cast<BYTE>(i * 7 + i / 251);
    GlobalUnlock(block);
    for (size_t step = 1; step < sizes.size(); ++step) {
      ASSERT_EQ(GlobalReAlloc(block, sizes[step], GMEM_MOVEABLE | GMEM_ZEROINIT), block);
      EXPECT_EQ(GlobalSize(block), sizes[step]);
      data = static_cast<BYTE*>(GlobalLock(block));
      size_t changed = 0;
      for (size_t i = 0; i < sizes.front(); ++i) changed += data[i] != static_cast<BYTE>(i * 7 + i / 251);
      EXPECT_EQ(changed, 0u);
      EXPECT_TRUE(allZero(data + sizes[step - 1], sizes[step] - sizes[step - 1]));
      GlobalUnlock(block);
    }
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemory, ANullHandleIsRefusedWithoutHarm) {
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
  EXPECT_EQ(GlobalUnlock(nullptr), FALSE);
  EXPECT_EQ(GlobalSize(nullptr), 0u);
  EXPECT_EQ(GlobalReAlloc(nullptr, 8, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, AFixedBlockGrowsOnlyInPlaceWithoutTheMoveableFlag) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's layer may grow a fixed block in place";
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalReAlloc(block, 4, 0), block);    // shrinks in place
  EXPECT_EQ(GlobalReAlloc(block, 8, 0), block);    // back within what it had
  EXPECT_EQ(GlobalReAlloc(block, 9000, 0), nullptr);
  EXPECT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, AnEmptyMoveableBlockStillLocksToAPointer) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's layer discards an empty moveable block";
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(GlobalLock(block), nullptr);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

// Pointers that are not live handles of ours, each refused by every function that takes a handle
// without a byte of the memory in front of or behind it being read: the first ones lie right after
// memory that must not be touched (the start of a malloc'd buffer, the start of a page after an
// inaccessible one), the others were handles once or point into a live block.
#if !defined(_WIN32)
class ForeignPointer {
 public:
  ForeignPointer() {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages != MAP_FAILED && mprotect(pages, page, PROT_NONE) == 0) {
      pages_ = pages;
      pageSize_ = page;
    }
  }
  ~ForeignPointer() {
    if (pages_) munmap(pages_, 2 * pageSize_);
  }
  ForeignPointer(const ForeignPointer&) = delete;
  ForeignPointer& operator=(const ForeignPointer&) = delete;
  void* pageAfterAGuard() const { return pages_ ? static_cast<BYTE*>(pages_) + pageSize_ : nullptr; }

 private:
  void* pages_ = nullptr;
  size_t pageSize_ = 0;
};

TEST(GlobalMemory, PointersThatAreNotLiveHandlesAreRefusedUnread) {
  ForeignPointer guarded;
  ASSERT_NE(guarded.pageAfterAGuard(), nullptr);
  auto* hostBytes = static_cast<BYTE*>(std::malloc(8));
  ASSERT_NE(hostBytes, nullptr);
  HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 16);
  void* liveData = GlobalLock(live);
  // Freed last, so that no block made afterwards can take their addresses.
  HGLOBAL freedFixed = GlobalAlloc(GMEM_FIXED, 16);
  HGLOBAL freedMoveable = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_EQ(GlobalFree(freedFixed), nullptr);
  ASSERT_EQ(GlobalFree(freedMoveable), nullptr);

  const struct {
    const char* name;
    void* pointer;
  } cases[] = {
      {"the start of a malloc'd buffer", hostBytes},
      {"the start of a page after an inaccessible one", guarded.pageAfterAGuard()},
      {"a freed fixed handle", freedFixed},
      {"a freed moveable handle", freedMoveable},
      {"the data of a live moveable block", liveData},
      {"a byte inside a live block's header", static_cast<BYTE*>(live) - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GlobalLock(c.pointer), nullptr);
    EXPECT_EQ(GlobalUnlock(c.pointer), FALSE);
    EXPECT_EQ(GlobalSize(c.pointer), 0u);
    EXPECT_EQ(GlobalReAlloc(c.pointer, 64, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalFree(c.pointer), c.pointer);
    IStream* stream = reinterpret_cast<IStream*>(&hostBytes);
    EXPECT_EQ(CreateStreamOnHGlobal(c.pointer, FALSE, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
  }

  EXPECT_EQ(GlobalSize(live), 16u);
  GlobalUnlock(live);
  EXPECT_EQ(GlobalFree(live), nullptr);
  std::free(hostBytes);
}
#endif

// Many live blocks, fixed ones moved by growing among them: each handle still finds its own block.
TEST(GlobalMemory, EveryLiveHandleFindsItsBlockAmongMany) {
  std::vector<HGLOBAL> blocks;
  for (SIZE_T i = 0; i < 5000; ++i) {
    HGLOBAL block = GlobalAlloc(i % 2 ? GMEM_MOVEABLE : GMEM_FIXED, i % 64);
    ASSERT_NE(block, nullptr);
    blocks.push_back(block);
  }
  for (size_t i = 0; i < blocks.size(); i += 3) {
    HGLOBAL grown = GlobalReAlloc(blocks[i], 4096 + i, GMEM_MOVEABLE);
    ASSERT_NE(grown, nullptr);
    blocks[i] = grown;
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const SIZE_T size = i % 3 == 0 ? 4096 + i : i % 64;
    // The system's layer may round a size up.
    if (kOwnPlatformLayer) {
      EXPECT_EQ(GlobalSize(blocks[i]), size) << i;
    } else {
      EXPECT_GE(GlobalSize(blocks[i]), size) << i;
    }
  }
  for (HGLOBAL block : blocks) EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(TaskMemory, ZeroBytesGiveAValidPointerAndNullFreesQuietly) {
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

TEST(TaskMemory, ReallocAllocatesFromNullKeepsContentsAndFreesAtZero) {
  auto* bytes = static_cast<BYTE*>(CoTaskMemRealloc(nullptr, 4));
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes, "wxyz", 4);
  bytes = static_cast<BYTE*>(CoTaskMemRealloc(bytes, 100000));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, "wxyz", 4), 0);
  EXPECT_EQ(CoTaskMemRealloc(bytes, 0), nullptr);  // freed: the leak checker would report it otherwise
}

}  // namespace
