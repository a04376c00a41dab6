// Global memory blocks (fixed and moveable) and the task allocator.
#include <gtest/gtest.h>

#include <cstring>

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
