// Decoding record headers: loadHeader and readHeader.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::loadHeader(QERNHeaderDataTag* /*hdr*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::readHeader(QERNHeaderDataTag* /*hdr*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

}  // namespace qern
