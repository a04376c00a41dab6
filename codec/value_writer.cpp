// Scalar saves: fixed-width values, raw blocks, compact forms, enumerations and twips.
#include "codec/codec.h"

namespace qern {

HRESULT Codec::writeToBody(const void*, ULONG) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveByte(BYTE /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveChar(BYTE /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveSChar(CHAR /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveShort(SHORT /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveUShort(USHORT /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveLong(LONG /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveULong(ULONG /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveDouble(DOUBLE /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveBlock(BYTE* /*aBuf*/, ULONG /*ulLength*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::save16_8(SHORT /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::save32_16(LONG /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveEnum(INT /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveTwip(LONG /*aVal*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveTwipPoint(LONG /*tpx*/, LONG /*tpy*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveTwipSize(LONG /*tscx*/, LONG /*tscy*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::saveTwipRect(LONG /*trTop*/, LONG /*trBottom*/, LONG /*trLeft*/, LONG /*trRight*/) { return E_NOTIMPL; }

}  // namespace qern
