// The module's handle and path: dladdr on POSIX, the module file name on Windows.
#include "shell/module.h"

#if defined(_WIN32)
#include <vector>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "values/utf8.h"
#endif

namespace qern::shell {

namespace {

HINSTANCE recordedInstance = nullptr;

#if !defined(_WIN32)
// Any object of this library: dladdr names the file and load address of the object it lies in.
const char moduleAnchor = 0;

std::string fileOfThisLibrary() {
  Dl_info info{};
  if (!dladdr(&moduleAnchor, &info) || !info.dli_fname || !*info.dli_fname) {
    // Linked into the main program, whose name dladdr may leave empty.
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  }
  // realpath's buffer is owned before the string copy that may throw.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

std::u16string widen(const std::string& utf8) {
  std::u16string wide(utf8.size(), u'\0');
  const auto* source = reinterpret_cast<const uint8_t*>(utf8.data());
  OLECHAR* target = wide.data();
  utf8ToUtf16(&source, source + utf8.size(), &target, wide.data() + wide.size());
  wide.resize(static_cast<std::size_t>(target - wide.data()));
  return wide;
}
#endif

}  // namespace

HINSTANCE moduleInstance() { return recordedInstance; }

void recordModuleInstance(HINSTANCE instance) { recordedInstance = instance; }

#if defined(_WIN32)
std::u16string modulePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(moduleInstance(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::u16string(buffer.data(), buffer.data() + length);
    buffer.resize(buffer.size() * 2);
  }
}
#else
std::u16string modulePath() { return widen(fileOfThisLibrary()); }

HINSTANCE loadedModuleHandle() {
  Dl_info info{};
  return dladdr(&moduleAnchor, &info) ? info.dli_fbase : nullptr;
}
#endif

}  // namespace qern::shell
