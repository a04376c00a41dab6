// The codec object's construction, destruction, main stream binding, rewinding and seeking.
#include "codec/codec.h"

namespace qern {

Codec::Codec() {}

Codec::~Codec() {}

HRESULT Codec::restartReading() { return E_NOTIMPL; }

HRESULT Codec::readCounted(void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::init(IStream* /*pStream*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::initRead(BYTE* /*bStream*/, ULONG /*ulLength*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::initRead2(BYTE* /*bStream*/, ULONG /*ulLength*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::close() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::reset() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::seek(LONG /*byteLength*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::Size(ULONG* /*pVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::UnreadBytesForCurRec(ULONG* /*pVal*/) { return E_NOTIMPL; }

}  // namespace qern
