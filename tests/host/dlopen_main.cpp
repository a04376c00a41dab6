// A host that loads the installed module by its full path and creates the object through its export.
#include <dlfcn.h>

#include <cstdio>

#include "component_checks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-libqern.so\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::printf("FAIL dlopen: %s\n", dlerror());
    return 1;
  }
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  const auto getClassObject = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
  if (!getClassObject) {
    std::printf("FAIL dlsym DllGetClassObject\n");
    return 1;
  }
  IClassFactory* factory = nullptr;
  ISQERN3* qern = nullptr;
  if (getClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK && factory) {
    factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&qern));
    factory->Release();
  }
  std::printf("%s object from the loaded module\n", qern ? "ok  " : "FAIL");
  int failures = qern ? qern_host::runComponentChecks(qern) : 1;
  if (qern && qern->Release() != 0) ++failures;
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
