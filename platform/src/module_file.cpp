// Module handles from addresses and module file paths, from the dynamic loader's records.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "qern_platform.h"
#include "text_units.h"

namespace {

std::string mainProgramFile() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The file of the module loaded at `module`, resolved to a full path; false for no module's handle.
bool fileOf(HMODULE module, std::string& file) {
  if (!module) {
    file = mainProgramFile();
    return true;
  }
  Dl_info info{};
  if (!dladdr(module, &info) || info.dli_fbase != module) return false;
  // The main program's own record may carry no name.
  if (!info.dli_fname || !*info.dli_fname) {
    file = mainProgramFile();
    return true;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr), &std::free);
  file = resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
  return true;
}

}  // namespace

EXTERN_C BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule || !(dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    if (phModule) *phModule = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = QernModuleFromAddress(lpModuleName);
  if (*phModule) return TRUE;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string file;
  if (!fileOf(hModule, file)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::u16string path = qern::platform::text::utf16FromUtf8(file);
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    path.copy(lpFilename, path.size());
    lpFilename[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  path.copy(lpFilename, nSize - 1);
  lpFilename[nSize - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}
