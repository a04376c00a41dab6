// The aggregated form: the wrapper's non-delegating IUnknown, its count and its teardown.
#include "shell/aggregate_wrapper.h"

#include <new>

#include "shell/module_count.h"

namespace qern::shell {

AggregateWrapper::AggregateWrapper(IUnknown* outer) noexcept : contained_(outer) {}

HRESULT AggregateWrapper::create(IUnknown* outer, void** out) {
  AggregateWrapper* wrapper = new (std::nothrow) AggregateWrapper(outer);
  if (!wrapper) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  moduleLock();
  const HRESULT hr = wrapper->QueryInterface(IID_IUnknown, out);
  if (hr != S_OK) {
    if (out) *out = nullptr;
    wrapper->destroy();
  }
  return hr;
}

// Any identifier but IUnknown is answered from the contained object's own map, so the tables
// handed out are the contained object's and the reference they add goes to the outer object.
HRESULT STDMETHODCALLTYPE AggregateWrapper::QueryInterface(REFIID riid, void** out) {
  if (!IsEqualIID(riid, IID_IUnknown)) return contained_.queryOwnInterface(riid, out);
  if (!out) return E_POINTER;
  *out = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE AggregateWrapper::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }

ULONG STDMETHODCALLTYPE AggregateWrapper::Release() {
  const LONG remaining = InterlockedDecrement(&count_);
  if (remaining == 0) destroy();
  return static_cast<ULONG>(remaining);
}

// Pinned at 1 before the contained codec state goes, as for a lone object.
void AggregateWrapper::destroy() {
  count_ = 1;
  moduleUnlock();
  contained_.releaseState();
  delete this;
}

}  // namespace qern::shell
