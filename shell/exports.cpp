// The module's four exports, each a thin door into the module services.
#include <new>

#include "qern/qern.h"

#include "shell/module_count.h"
#include "shell/module_services.h"

STDAPI DllCanUnloadNow(void) { return qern::shell::moduleLockCount() == 0 ? S_OK : S_FALSE; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qern::shell::getClassObject(rclsid, riid, ppv);
}

// Registration builds its keys and texts in standard containers; running out of memory there is
// E_OUTOFMEMORY, never an exception into the host.
STDAPI DllRegisterServer(void) {
  try {
    return qern::shell::registerServer(TRUE);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDAPI DllUnregisterServer(void) {
  try {
    return qern::shell::unregisterServer(TRUE);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
