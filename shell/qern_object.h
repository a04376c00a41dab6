// QernObject: the component object, a codec with its identity, interface map and reference count.
#pragma once

#include "codec/codec.h"

namespace qern::shell {

class AggregateWrapper;

// Alone it counts its own references; contained in an aggregate it forwards AddRef, Release and
// QueryInterface to the outer object, whose pointer it keeps without a reference.
class QernObject final : public Codec {
 public:
  // Creation without an outer object: E_OUTOFMEMORY, or the result of querying the new object for
  // `riid`. On failure nothing is left alive and `*out` is null.
  static HRESULT create(REFIID riid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // The object's own interface map (ISQERN3, ISQERN2, ISQERN, ISupportErrorInfo), whatever its mode.
  HRESULT queryOwnInterface(REFIID riid, void** out);


 private:
  friend class AggregateWrapper;

  explicit QernObject(IUnknown* outer) noexcept;
  ~QernObject() = default;

  // Teardown of a lone object whose count reached 0.
  void destroy();

  LONG volatile count_ = 0;
  IUnknown* const outer_;
};

}  // namespace qern::shell
