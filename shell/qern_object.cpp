// The component object's identity: interface map, error-info support, counting and teardown.
#include "shell/qern_object.h"

#include <new>

#include "shell/interface_map.h"
#include "shell/load_setting.h"
#include "shell/module_count.h"

namespace qern::shell {

namespace {

// The second table answers all three of our interfaces and is the object's identity.
constexpr InterfaceMapEntry kInterfaceMap[] = {
    {&IID_ISQERN3, &tableOf<QernObject, ISQERN3>},
    {&IID_ISQERN2, &tableOf<QernObject, ISQERN3>},
    {&IID_ISQERN, &tableOf<QernObject, ISQERN3>},
    {&IID_ISupportErrorInfo, &tableOf<QernObject, EmitterTable>},
    {nullptr, nullptr},
};

}  // namespace

QernObject::QernObject(IUnknown* outer) noexcept : Codec(loadedAllocMode()), outer_(outer) {}

HRESULT QernObject::create(REFIID riid, void** out) {
  QernObject* object = new (std::nothrow) QernObject(nullptr);
  if (!object) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  moduleLock();
  const HRESULT hr = object->queryOwnInterface(riid, out);
  if (hr != S_OK) {
    if (out) *out = nullptr;
    object->destroy();
  }
  return hr;
}

HRESULT QernObject::queryOwnInterface(REFIID riid, void** out) {
  return lookupInterface(this, kInterfaceMap, riid, out);
}

// Contained: the outer object answers first; whatever it refuses, our own map still answers.
HRESULT STDMETHODCALLTYPE QernObject::QueryInterface(REFIID riid, void** out) {
  if (outer_) {
    const HRESULT hr = outer_->QueryInterface(riid, out);
    if (SUCCEEDED(hr)) return hr;
  }
  return queryOwnInterface(riid, out);
}

ULONG STDMETHODCALLTYPE QernObject::AddRef() {
  if (outer_) return outer_->AddRef();
  return static_cast<ULONG>(InterlockedIncrement(&count_));
}

ULONG STDMETHODCALLTYPE QernObject::Release() {
  if (outer_) return outer_->Release();
  const LONG remaining = InterlockedDecrement(&count_);
  if (remaining == 0) destroy();
  return static_cast<ULONG>(remaining);
}

HRESULT STDMETHODCALLTYPE QernObject::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IID_ISQERN) ? S_OK : S_FALSE;
}

// The count is pinned at 1 first, so a release issued while the codec state is torn down cannot
// start a second destruction. The state goes before the C++ destructors run, while this object's
// tables still answer a host stream that calls back into it from its own Release.
void QernObject::destroy() {
  count_ = 1;
  moduleUnlock();
  releaseState();
  delete this;
}

}  // namespace qern::shell
