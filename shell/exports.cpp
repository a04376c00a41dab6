// The module's four exports, each a thin door into the module services.
#include "qern/qern.h"

#include "shell/module_count.h"
#include "shell/module_services.h"

STDAPI DllCanUnloadNow(void) { return qern::shell::moduleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qern::shell::getClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer(void) { return qern::shell::registerServer(TRUE); }

STDAPI DllUnregisterServer(void) { return qern::shell::unregisterServer(TRUE); }
