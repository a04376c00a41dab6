// Module handles from addresses and module file paths: the program's, a library's, cut to a buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform_under_test.h"
#include "qern/qern.h"

namespace {

const char kThisModulesAnchor = 0;

HMODULE moduleOf(const void* address) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(address), &module) ? module : nullptr;
}

std::u16string fileOf(HMODULE module) {
  WCHAR buffer[4096];
  const DWORD length = GetModuleFileNameW(module, buffer, 4096);
  return std::u16string(buffer, buffer + length);
}

TEST(ModuleFile, TheProgramsAddressesNameTheProgramAndItsFile) {
  const HMODULE here = moduleOf(&kThisModulesAnchor);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(moduleOf(reinterpret_cast<const void*>(&moduleOf)), here);
  // The platform layer is a module of its own on both platforms.
  const HMODULE library = moduleOf(reinterpret_cast<const void*>(&GetLastError));
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library, here);

  const std::u16string program = fileOf(nullptr);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(fileOf(here), program);
  const std::u16string runtime = fileOf(library);
  ASSERT_FALSE(runtime.empty());
  EXPECT_NE(runtime, program);
  EXPECT_TRUE(runtime.front() == u'/' || (runtime.size() > 2 && runtime[1] == u':')) << "a full path";
}

TEST(ModuleFile, ABufferTooSmallTakesThePathsStartTerminated) {
  const std::u16string program = fileOf(nullptr);
  ASSERT_GT(program.size(), 4u);
  WCHAR buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer, buffer + 4), program.substr(0, 4));
  // Whether the cut path is terminated differs between the platform's versions; ours terminates it.
  if (qern::testing::kOwnPlatformLayer) EXPECT_EQ(buffer[4], 0);
}

TEST(ModuleFile, AnAddressOrHandleOfNoModuleIsRefused) {
  if (!qern::testing::kOwnPlatformLayer) GTEST_SKIP() << "the system's answers to a stray handle differ";
  HMODULE module = reinterpret_cast<HMODULE>(uintptr_t(1));
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, &module));
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  static const WCHAR kName[] = {'q', 'e', 'r', 'n', 0};
  EXPECT_FALSE(GetModuleHandleExW(0, kName, &module));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

  WCHAR buffer[8] = {};
  // An address inside the program, but not the address it was loaded at.
  const auto notAModule = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(moduleOf(&kThisModulesAnchor)) + 16);
  EXPECT_EQ(GetModuleFileNameW(notAModule, buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

}  // namespace
