// QERNCreateInstance: the one portable way for a host to make a QERN object.
#pragma once

#include "qern/qern.h"

#if defined(_WIN32)
#include <string>
#endif

namespace qern_create_detail {

typedef HRESULT(STDAPICALLTYPE* GetClassObjectEntry)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

// An object of the class through the module's class-object export; *object is left null on failure.
inline HRESULT createThrough(GetClassObjectEntry getClassObject, REFIID riid, void** object) {
  IClassFactory* factory = nullptr;
  const HRESULT found = getClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(found)) return found;
  if (!factory) return E_UNEXPECTED;
  const HRESULT created = factory->CreateInstance(nullptr, riid, object);
  factory->Release();
  return created;
}

}  // namespace qern_create_detail

#if defined(_WIN32)

namespace qern_create_detail {

// The class-object export of qern.dll in the folder of the host's executable, or null when there is
// none. The module is loaded once and stays loaded for the life of the process, so every object it
// made stays valid however long the host keeps it.
inline GetClassObjectEntry classObjectBesideExecutable() {
  static const GetClassObjectEntry entry = []() -> GetClassObjectEntry {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
      if (length == 0) return nullptr;
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      if (path.size() >= 32768) return nullptr;
      path.resize(path.size() * 2);
    }
    const std::wstring::size_type folderEnd = path.find_last_of(L"\\/");
    path.resize(folderEnd == std::wstring::npos ? 0 : folderEnd + 1);
    path += L"qern.dll";
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return nullptr;
    return reinterpret_cast<GetClassObjectEntry>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  }();
  return entry;
}

}  // namespace qern_create_detail

// Makes a QERN object and returns its riid interface in *object (one reference, the caller's to
// release); *object is null on failure. A registered server is created through CoCreateInstance, so
// the thread must have initialised the component runtime (CoInitializeEx) first. When the class is
// not registered, qern.dll beside the host's executable is used without registration. Returns
// REGDB_E_CLASSNOTREG when neither is found, E_NOINTERFACE for an interface the object lacks.
inline HRESULT QERNCreateInstance(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const HRESULT registered = CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, riid, object);
  if (registered != REGDB_E_CLASSNOTREG) return registered;
  const qern_create_detail::GetClassObjectEntry getClassObject = qern_create_detail::classObjectBesideExecutable();
  if (!getClassObject) return registered;
  return qern_create_detail::createThrough(getClassObject, riid, object);
}

#else

// Makes a QERN object through the module's class object and returns its riid interface in *object
// (one reference, the caller's to release); *object is null on failure. E_NOINTERFACE for an
// interface the object lacks, E_OUTOFMEMORY when it cannot be allocated.
inline HRESULT QERNCreateInstance(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return qern_create_detail::createThrough(&DllGetClassObject, riid, object);
}

#endif
