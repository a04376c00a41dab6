// load: reading the next value by a VARIANT's type.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::load(VARIANT* /*vtParam*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

}  // namespace qern
