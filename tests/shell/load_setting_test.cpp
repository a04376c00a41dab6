// The load-time setting: every row of its table against a prepared registry, and the routine the module runs.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec.h"
#include "shell/load_setting.h"
#include "support/registry_export.h"

namespace {

using qern::shell::allocModeFromRegistry;
using qern::testing::importRegistry;
using qern::testing::kRegistryHeader;

struct SettingCase {
  const char* what;
  DWORD platformId;
  std::string registry;  // sections after the header
  UINT mode;
};

constexpr const char* kKey = "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n";

std::vector<SettingCase> settingCases() {
  const std::string key = kKey;
  return {
      {"not the NT family, the value says moveable", VER_PLATFORM_WIN32_WINDOWS,
       key + "\"AllocateMoveableMemory\"=dword:00000001\r\n", GMEM_MOVEABLE},
      {"not the NT family, the value says fixed", VER_PLATFORM_WIN32_WINDOWS,
       key + "\"AllocateMoveableMemory\"=dword:00000000\r\n", GMEM_MOVEABLE},
      {"Win32s, no key", VER_PLATFORM_WIN32s, "", GMEM_MOVEABLE},
      {"no key", VER_PLATFORM_WIN32_NT, "", GMEM_FIXED},
      {"the key under another root", VER_PLATFORM_WIN32_NT,
       "[HKEY_CURRENT_USER\\Software\\Brelmark\\QERN]\r\n\"AllocateMoveableMemory\"=dword:00000001\r\n", GMEM_FIXED},
      {"the key without the value", VER_PLATFORM_WIN32_NT, key + "\"Other\"=dword:00000001\r\n", GMEM_FIXED},
      {"the value as text \"1\"", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=\"1\"\r\n", GMEM_FIXED},
      {"the value as binary 1", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=hex:01,00,00,00\r\n",
       GMEM_FIXED},
      {"a REG_DWORD of five bytes", VER_PLATFORM_WIN32_NT,
       key + "\"AllocateMoveableMemory\"=hex(4):01,00,00,00,00\r\n", GMEM_FIXED},
      {"REG_DWORD 0", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=dword:00000000\r\n", GMEM_FIXED},
      {"REG_DWORD 2", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=dword:00000002\r\n", GMEM_FIXED},
      {"REG_DWORD 0x101, whose low byte is 1", VER_PLATFORM_WIN32_NT,
       key + "\"AllocateMoveableMemory\"=dword:00000101\r\n", GMEM_FIXED},
      {"REG_DWORD 0x01000000", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=dword:01000000\r\n",
       GMEM_FIXED},
      {"REG_DWORD 1", VER_PLATFORM_WIN32_NT, key + "\"AllocateMoveableMemory\"=dword:00000001\r\n", GMEM_MOVEABLE},
      {"REG_DWORD 1 under names in other cases", VER_PLATFORM_WIN32_NT,
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\brelmark\\Qern]\r\n\"allocatemoveablememory\"=dword:00000001\r\n",
       GMEM_MOVEABLE},
  };
}

using LoadSetting = qern::testing::EmptyRegistry;

TEST_F(LoadSetting, EveryRowOfTheTableGivesItsMode) {
  for (const SettingCase& setting : settingCases()) {
    SCOPED_TRACE(setting.what);
    QernRegistryReset();
    ASSERT_EQ(importRegistry(std::string(kRegistryHeader) + setting.registry), ERROR_SUCCESS);
    const std::string before = qern::testing::exportedRegistry();
    EXPECT_EQ(allocModeFromRegistry(setting.platformId, HKEY_LOCAL_MACHINE), setting.mode);
    EXPECT_EQ(qern::testing::exportedRegistry(), before);  // read, never written
  }
}

// The routine asks the platform (the NT family here) for the mode; what the module kept at load
// does not follow later changes of the setting.
TEST_F(LoadSetting, ReadLoadTimeSettingAsksThePlatformAndTheModuleKeepsWhatItGaveAtLoad) {
  const UINT loaded = qern::shell::loadedAllocMode();
  ASSERT_EQ(importRegistry(std::string(kRegistryHeader) + kKey + "\"AllocateMoveableMemory\"=dword:00000001\r\n"),
            ERROR_SUCCESS);
  EXPECT_EQ(qern::shell::readLoadTimeSetting(), UINT(GMEM_MOVEABLE));

  QernRegistryReset();
  EXPECT_EQ(qern::shell::readLoadTimeSetting(), UINT(GMEM_FIXED));
  EXPECT_EQ(qern::shell::loadedAllocMode(), loaded);
}

}  // namespace

#endif
