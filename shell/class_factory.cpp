// The class object: its interface map, counting with the module-count step, creation and locks.
#include "shell/class_factory.h"

#include <new>

#include "shell/interface_map.h"
#include "shell/module_count.h"

namespace qern::shell {

namespace {

constexpr InterfaceMapEntry kInterfaceMap[] = {
    {&IID_IClassFactory, &tableOf<ClassFactory, IClassFactory>},
    {nullptr, nullptr},
};

}  // namespace

ClassFactory::ClassFactory(ObjectCreator creator) noexcept : creator_(creator) {}

HRESULT ClassFactory::create(ObjectCreator creator, REFIID riid, void** out) {
  ClassFactory* factory = new (std::nothrow) ClassFactory(creator);
  if (!factory) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = factory->QueryInterface(riid, out);
  if (hr != S_OK) {
    if (out) *out = nullptr;
    factory->destroy();
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID riid, void** out) {
  return lookupInterface(this, kInterfaceMap, riid, out);
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() {
  LockGuard guard(lock_);
  const LONG count = InterlockedIncrement(&count_);
  if (count == 2) moduleLock();
  return static_cast<ULONG>(count);
}

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
  LONG count;
  {
    LockGuard guard(lock_);
    count = InterlockedDecrement(&count_);
  }
  if (count == 0) {
    destroy();
  } else if (count == 1) {
    moduleUnlock();
  }
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return creator_(outer, riid, out);
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    moduleLock();
  } else {
    moduleUnlock();
  }
  return S_OK;
}

void ClassFactory::destroy() {
  count_ = 1;
  delete this;
}

}  // namespace qern::shell
