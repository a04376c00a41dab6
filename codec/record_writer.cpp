// The write side: initWrite, opening and closing records, encoding headers, getWriteBuf.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::initWrite() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::startRecord(USHORT /*recordType_*/, USHORT /*schema*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::endRecord() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::getWriteBuf(BYTE** /*pBuf*/, ULONG* /*pcActual*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::emitULong(ULONG /*value*/, IStream* /*target*/, ULONG* /*written*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::emitUShort(USHORT /*value*/, IStream* /*target*/, ULONG* /*written*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::emitByte(BYTE /*value*/, IStream* /*target*/, ULONG* /*written*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::emitRecord(RecordFrame /*frame*/, IStream* /*target*/, ULONG* /*written*/) { return E_NOTIMPL; }

}  // namespace qern
