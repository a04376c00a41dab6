// ClassFactory: the class object that creates QERN component objects.
#pragma once

#include "shell/lock.h"
#include "shell/object_map.h"

namespace qern::shell {

// Its count and the module-count step tied to it change under its own lock: the module count holds
// one unit for it exactly while its count is 2 or more, that is, while anyone besides the module
// holds it.
class ClassFactory final : public IClassFactory {
 public:
  // The class-object creator of the object map: E_OUTOFMEMORY, or the result of querying the new
  // class object for `riid`; on failure it is destroyed and `*out` is null.
  static HRESULT create(ObjectCreator creator, REFIID riid, void** out);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Hands the request to the object map's creator, which owns the rules of aggregation.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;


 private:
  explicit ClassFactory(ObjectCreator creator) noexcept;
  ~ClassFactory() = default;

  void destroy();

  LONG volatile count_ = 0;
  const ObjectCreator creator_;
  Lock lock_;
};

}  // namespace qern::shell
