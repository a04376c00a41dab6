// Moving text between the record stream and the host: loadString, loadBSTR, saveBSTR.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::loadString(ISequentialStream* /*pStream*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadBSTR(BSTR* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveBSTR(BSTR /*aVal*/) { return E_NOTIMPL; }

}  // namespace qern
