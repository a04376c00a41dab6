// The module's handle and path, as the platform tells them.
#include "shell/module.h"

#include <vector>

namespace qern::shell {

namespace {

HINSTANCE recordedInstance = nullptr;

// Any object of this module: the platform names the module an address lies in.
const char moduleAnchor = 0;

}  // namespace

HINSTANCE moduleInstance() { return recordedInstance; }

void recordModuleInstance(HINSTANCE instance) { recordedInstance = instance; }

HINSTANCE thisModule() {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&moduleAnchor), &module) ? module : nullptr;
}

std::u16string modulePath() {
  std::vector<WCHAR> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(moduleInstance(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::u16string(buffer.data(), buffer.data() + length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qern::shell
