// Chooses between plain and aggregated creation of a component object.
#include "shell/object_creator.h"

#include "shell/aggregate_wrapper.h"
#include "shell/qern_object.h"

namespace qern::shell {

HRESULT createQernObject(IUnknown* outer, REFIID riid, void** out) {
  if (!outer) return QernObject::create(riid, out);
  if (!IsEqualIID(riid, IID_IUnknown)) {
    if (out) *out = nullptr;
    return CLASS_E_NOAGGREGATION;
  }
  return AggregateWrapper::create(outer, out);
}

}  // namespace qern::shell
