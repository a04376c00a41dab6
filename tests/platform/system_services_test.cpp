// The version record, the last-error slot and library notifications of the POSIX layer.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "qern/qern.h"

namespace {

TEST(GetVersionExA, FillsBothRecordSizesAsTheNtFamily) {
  OSVERSIONINFOA plain;
  std::memset(&plain, 0xCC, sizeof plain);
  plain.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(GetVersionExA(&plain));
  EXPECT_EQ(plain.dwOSVersionInfoSize, 148u);
  EXPECT_EQ(plain.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(plain.dwMajorVersion, 6u);
  EXPECT_EQ(plain.szCSDVersion[0], '\0');

  OSVERSIONINFOEXA extended{};
  extended.dwOSVersionInfoSize = sizeof extended;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)));
  EXPECT_EQ(extended.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(extended.wProductType, 1);
}

TEST(GetVersionExA, RefusesOtherSizes) {
  OSVERSIONINFOA info{};
  for (DWORD size : {0u, 147u, 149u, 4096u}) {
    info.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(&info)) << size;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(info.dwPlatformId, 0u);
  }
  EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_MORE_DATA);
  DWORD seenByOther = 1;
  std::thread([&seenByOther] { seenByOther = GetLastError(); }).join();
  EXPECT_EQ(seenByOther, DWORD(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
}

TEST(DisableThreadLibraryCalls, Succeeds) { EXPECT_TRUE(DisableThreadLibraryCalls(nullptr)); }

}  // namespace

#endif
