// The module services over the object map: lifetime, class-object lookup and registration.
#include "shell/module_services.h"

#include <utility>

#include "qern_base/com_ref.h"
#include "qern_base/status.h"
#include "shell/lock.h"
#include "shell/module.h"
#include "shell/module_count.h"
#include "shell/type_library_registration.h"

namespace qern::shell {

namespace {

// Written at load and unload only, before and after every other call into the module.
ObjectMapEntry* recordedMap = nullptr;

// Guards the class-object slots of every map.
Lock classObjectLock;

}  // namespace

HRESULT initializeModule(HINSTANCE instance, ObjectMapEntry* map) {
  recordModuleInstance(instance);
  recordedMap = map;
  resetModuleCount();
  return S_OK;
}

void terminateModule() {
  if (recordedMap) releaseClassObjects(recordedMap);
  recordedMap = nullptr;
}

HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** out) {
  if (!recordedMap) {
    if (out) *out = nullptr;
    return out ? CLASS_E_CLASSNOTAVAILABLE : E_POINTER;
  }
  return lookupClassObject(recordedMap, rclsid, riid, out);
}

HRESULT lookupClassObject(ObjectMapEntry* map, REFCLSID rclsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (ObjectMapEntry* entry = map; entry->clsid; ++entry) {
    if (!IsEqualCLSID(rclsid, *entry->clsid)) continue;
    LockGuard guard(classObjectLock);
    if (!entry->classObject) {
      QERN_RETURN_IF_FAILED(entry->createClassObject(entry->createObject, IID_IUnknown,
                                                     reinterpret_cast<void**>(&entry->classObject)));
    }
    return entry->classObject->QueryInterface(riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void releaseClassObjects(ObjectMapEntry* map) {
  LockGuard guard(classObjectLock);
  for (ObjectMapEntry* entry = map; entry->clsid; ++entry) {
    ComRef<IUnknown>::adopt(std::exchange(entry->classObject, nullptr)).reset();
  }
}

HRESULT updateClassRegistrations(const ObjectMapEntry* map, BOOL bRegister) {
  for (const ObjectMapEntry* entry = map; entry->clsid; ++entry) {
    QERN_RETURN_IF_FAILED(entry->updateRegistry(bRegister));
  }
  return S_OK;
}

HRESULT registerServer(BOOL withTypeLibrary) {
  if (!recordedMap) return E_UNEXPECTED;
  QERN_RETURN_IF_FAILED(updateClassRegistrations(recordedMap, TRUE));
  return withTypeLibrary ? registerTypeLibrary() : S_OK;
}

HRESULT unregisterServer(BOOL withTypeLibrary) {
  if (!recordedMap) return E_UNEXPECTED;
  QERN_RETURN_IF_FAILED(updateClassRegistrations(recordedMap, FALSE));
  return withTypeLibrary ? unregisterTypeLibrary() : S_OK;
}

}  // namespace qern::shell
