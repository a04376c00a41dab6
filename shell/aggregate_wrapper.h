// AggregateWrapper: a component object created inside an aggregate, behind its own IUnknown.
#pragma once

#include "shell/qern_object.h"

namespace qern::shell {

// The wrapper's IUnknown is the one the outer object holds: it never delegates and carries the
// only count of the pair. The contained object forwards its IUnknown methods to the outer object.
class AggregateWrapper final : public IUnknown {
 public:
  // Creation inside `outer`: E_OUTOFMEMORY, or S_OK with the wrapper's own IUnknown (count 1) in
  // `*out`. Adds no reference to `outer`. On failure nothing is left alive and `*out` is null.
  static HRESULT create(IUnknown* outer, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;


 private:
  explicit AggregateWrapper(IUnknown* outer) noexcept;
  ~AggregateWrapper() = default;

  void destroy();

  LONG volatile count_ = 0;
  QernObject contained_;
};

}  // namespace qern::shell
