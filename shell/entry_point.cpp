// The module's load and unload: the load-time setting first, then module initialisation.
#include "qern/qern.h"

#include "shell/load_setting.h"
#include "shell/module.h"
#include "shell/module_services.h"

namespace {

// Static initialisation reads the setting before anything else of the module runs: the high
// priority puts it ahead of every other static initialiser and of the load function below.
struct LoadTimeSetting {
  LoadTimeSetting() { (void)qern::shell::loadedAllocMode(); }
};
LoadTimeSetting loadTimeSetting __attribute__((init_priority(101)));

}  // namespace

#if defined(_WIN32)

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    (void)qern::shell::initializeModule(instance, qern::shell::objectMap());
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    qern::shell::terminateModule();
  }
  return TRUE;
}

#else

namespace {

// Runs at the default priority, after the setting above; library load is the process attach here.
__attribute__((constructor)) void attachModule() {
  const HINSTANCE instance = qern::shell::loadedModuleHandle();
  (void)qern::shell::initializeModule(instance, qern::shell::objectMap());
  DisableThreadLibraryCalls(static_cast<HMODULE>(instance));
}

__attribute__((destructor)) void detachModule() { qern::shell::terminateModule(); }

}  // namespace

#endif
