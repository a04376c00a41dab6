// Reads the "AllocateMoveableMemory" setting, and keeps what it gave while the module loaded.
#include "shell/load_setting.h"

namespace qern::shell {

UINT allocModeFromRegistry(DWORD platformId, HKEY machine) {
  if (platformId != VER_PLATFORM_WIN32_NT) return GMEM_MOVEABLE;

  HKEY key = nullptr;
  if (RegOpenKeyExA(machine, "Software\\Brelmark\\QERN", 0, KEY_READ, &key) != ERROR_SUCCESS) return GMEM_FIXED;
  DWORD type = 0;
  DWORD number = 0;
  DWORD size = sizeof number;
  const LONG status =
      RegQueryValueExA(key, "AllocateMoveableMemory", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_DWORD && number == 1 ? GMEM_MOVEABLE : GMEM_FIXED;
}

UINT readLoadTimeSetting() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed call leaves the record cleared, whose platform identifier is not the NT family's.
  GetVersionExA(&version);
  // Runs while the module loads, so nothing may escape: a registry that runs out of memory counts as
  // a setting that cannot be read, which gives fixed on the NT family.
  try {
    return allocModeFromRegistry(version.dwPlatformId, HKEY_LOCAL_MACHINE);
  } catch (...) {
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT ? GMEM_FIXED : GMEM_MOVEABLE;
  }
}

UINT loadedAllocMode() {
  static const UINT mode = readLoadTimeSetting();
  return mode;
}

}  // namespace qern::shell
