// The object creator of the object map entry: a component object alone or inside an aggregate.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// With `outer` null: plain creation for `riid`. With an outer object: only IUnknown may be asked
// for (CLASS_E_NOAGGREGATION otherwise, nothing created), and the wrapper's own IUnknown is handed out.
HRESULT createQernObject(IUnknown* outer, REFIID riid, void** out);

}  // namespace qern::shell
