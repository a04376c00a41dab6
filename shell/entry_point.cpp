// The module's load and unload: the load-time setting first, then module initialisation.
#include "qern/qern.h"

#include "shell/load_setting.h"
#include "shell/module.h"
#include "shell/module_services.h"

namespace {

// Static initialisation reads the setting before anything else of the module runs: the high
// priority puts it ahead of every other static initialiser and of the entry point below.
struct LoadTimeSetting {
  LoadTimeSetting() { (void)qern::shell::loadedAllocMode(); }
};
LoadTimeSetting loadTimeSetting __attribute__((init_priority(101)));

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    (void)qern::shell::initializeModule(instance, qern::shell::objectMap());
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    qern::shell::terminateModule();
  }
  return TRUE;
}

#if !defined(_WIN32)

namespace {

// No loader calls DllMain on POSIX: the library's load and unload stand for process attach and
// detach. The load runs at the default priority, after the setting above.
__attribute__((constructor)) void attachModule() { DllMain(qern::shell::thisModule(), DLL_PROCESS_ATTACH, nullptr); }

__attribute__((destructor)) void detachModule() { DllMain(qern::shell::thisModule(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace

#endif
