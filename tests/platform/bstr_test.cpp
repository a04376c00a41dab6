// BSTR allocation, length and layout: the byte count right before the text, zero units after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform_under_test.h"
#include "qern/qern.h"

namespace {

using qern::testing::kOwnPlatformLayer;

uint32_t prefixOf(BSTR bstr) {
  uint32_t prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<const BYTE*>(bstr) - sizeof(prefix), sizeof(prefix));
  return prefix;
}

std::vector<OLECHAR> unitsOf(BSTR bstr, size_t count) { return std::vector<OLECHAR>(bstr, bstr + count); }

TEST(Bstr, SysAllocStringLenKeepsEmbeddedZerosAndTheLength) {
  const OLECHAR units[] = {u'a', 0, u'b', 0xD83D, 0xDE00, u'z'};
  BSTR bstr = SysAllocStringLen(units, 5);  // the last unit is not copied
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 5u);
  EXPECT_EQ(SysStringByteLen(bstr), 10u);
  EXPECT_EQ(prefixOf(bstr), 10u);
  EXPECT_EQ(unitsOf(bstr, 6), (std::vector<OLECHAR>{u'a', 0, u'b', 0xD83D, 0xDE00, 0}));
  SysFreeString(bstr);
}

TEST(Bstr, SysAllocStringLenWithoutASourceGivesTheLengthAndATerminator) {
  BSTR bstr = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringLen(bstr), 4u);
  EXPECT_EQ(bstr[4], 0);
  // The system's layer leaves the units uninitialised; ours zeroes them.
  if (kOwnPlatformLayer) {
    EXPECT_EQ(unitsOf(bstr, 4), (std::vector<OLECHAR>(4, 0)));
  }
  SysFreeString(bstr);
}

TEST(Bstr, SysAllocStringCopiesUpToTheTerminator) {
  BSTR abc = SysAllocString(OLESTR("abc"));
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(SysStringLen(abc), 3u);
  EXPECT_EQ(unitsOf(abc, 4), (std::vector<OLECHAR>{u'a', u'b', u'c', 0}));
  BSTR empty = SysAllocString(OLESTR(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(abc);
  SysFreeString(empty);
}

TEST(Bstr, SysAllocStringByteLenKeepsAnOddByteCount) {
  BSTR bstr = SysAllocStringByteLen("x\0z", 3);
  ASSERT_NE(bstr, nullptr);
  EXPECT_EQ(SysStringByteLen(bstr), 3u);
  EXPECT_EQ(SysStringLen(bstr), 1u);
  const auto* bytes = reinterpret_cast<const BYTE*>(bstr);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 4), (std::vector<BYTE>{'x', 0, 'z', 0}));
  SysFreeString(bstr);

  BSTR blank = SysAllocStringByteLen(nullptr, 6);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringByteLen(blank), 6u);
  EXPECT_EQ(SysStringLen(blank), 3u);
  EXPECT_EQ(blank[3], 0);
  SysFreeString(blank);
}

TEST(Bstr, NullStringsHaveNoLengthAndFreeQuietly) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, ALengthBeyondTheByteCountPrefixFailsWithNull) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's layer may try to allocate these";
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

}  // namespace
