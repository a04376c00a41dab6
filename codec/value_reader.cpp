// Scalar loads: fixed-width values, compact forms, enumerations, twips and raw blocks.
#include "codec/codec.h"

namespace qern {

HRESULT STDMETHODCALLTYPE Codec::loadByte(BYTE* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadChar(BYTE* /*aVal*/, VARIANT_BOOL* /*isEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadSChar(CHAR* /*aVal*/, VARIANT_BOOL* /*isEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadShort(SHORT* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadUShort(USHORT* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadLong(LONG* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadULong(ULONG* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadDouble(DOUBLE* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadFloat(FLOAT* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::load8_16(USHORT* /*aVal*/, VARIANT_BOOL* /*isEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::load16_32(ULONG* /*aVal*/, VARIANT_BOOL* /*isEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadEnum(INT* /*e*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadTwip(LONG* /*td*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadTwipPoint(LONG* /*tpx*/, LONG* /*tpy*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadTwipSize(LONG* /*tscx*/, LONG* /*tscy*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadTwipRect(LONG* /*trTop*/, LONG* /*trBottom*/, LONG* /*trLeft*/, LONG* /*trRight*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE Codec::loadBlock(BYTE* /*buffer*/, ULONG /*blockSize*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

}  // namespace qern
