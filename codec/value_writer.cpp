// Scalar saves: fixed-width values, raw blocks, compact forms, enumerations and twips.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codec/codec.h"
#include "codec/direct_stream.h"

namespace qern {

namespace {

// The low `width` bytes of value, most significant first, ready for one Write.
struct BigEndian {
  BigEndian(ULONGLONG value, ULONG byteCount) : width(byteCount) {
    for (ULONG i = 0; i < width; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * (width - 1 - i)));
  }
  BYTE bytes[8] = {};
  ULONG width;
};

}  // namespace

HRESULT Codec::writeToBody(const void* bytes, ULONG count) {
  if (!current_.body) return E_UNEXPECTED;
  // A platform memory stream with room at its end takes the bytes in place; anything else (growth
  // included) is the stream's own Write.
  if (DirectStream* direct = DirectStream::of(current_.body.get()); direct && direct->appendInPlace(bytes, count)) {
    return S_OK;
  }
  ULONG written = 0;
  const HRESULT hr = current_.body->Write(bytes, count, &written);
  if (FAILED(hr)) return hr;
  return written == count ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Codec::saveByte(BYTE aVal) { return writeToBody(&aVal, 1); }

HRESULT STDMETHODCALLTYPE Codec::saveChar(BYTE aVal) { return saveByte(aVal); }

HRESULT STDMETHODCALLTYPE Codec::saveSChar(CHAR aVal) { return saveByte(static_cast<BYTE>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveShort(SHORT aVal) { return saveUShort(static_cast<USHORT>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveUShort(USHORT aVal) {
  const BigEndian value(aVal, 2);
  return writeToBody(value.bytes, value.width);
}

HRESULT STDMETHODCALLTYPE Codec::saveLong(LONG aVal) { return saveULong(static_cast<ULONG>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveULong(ULONG aVal) {
  const BigEndian value(aVal, 4);
  return writeToBody(value.bytes, value.width);
}

HRESULT STDMETHODCALLTYPE Codec::saveDouble(DOUBLE aVal) {
  static_assert(sizeof(DOUBLE) == sizeof(ULONGLONG));
  ULONGLONG pattern = 0;
  std::memcpy(&pattern, &aVal, sizeof pattern);
  const BigEndian value(pattern, 8);
  return writeToBody(value.bytes, value.width);
}

HRESULT STDMETHODCALLTYPE Codec::saveBlock(BYTE* aBuf, ULONG ulLength) {
  if (!aBuf) return E_POINTER;
  if (!current_.body) return E_UNEXPECTED;
  if (DirectStream* direct = DirectStream::of(current_.body.get()); direct && direct->appendInPlace(aBuf, ulLength)) {
    return S_OK;
  }
  ULONG written = 0;
  const HRESULT hr = current_.body->Write(aBuf, ulLength, &written);
  if (written == ulLength) return hr;
  if (written == 0 && FAILED(hr)) return hr;
  // Part of the block, or none of it under a success status: the block did not get in.
  return E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Codec::save16_8(SHORT aVal) {
  if (!current_.body) return E_UNEXPECTED;
  const USHORT value = aVal < 0 ? 0 : static_cast<USHORT>(aVal);
  if (value < 0x80) return saveByte(static_cast<BYTE>(value));
  const BigEndian word(value | 0x8000u, 2);
  return writeToBody(word.bytes, word.width);
}

HRESULT STDMETHODCALLTYPE Codec::save32_16(LONG aVal) {
  if (!current_.body) return E_UNEXPECTED;
  const ULONG value = aVal < 0 ? 0 : static_cast<ULONG>(aVal);
  if (value < 0x8000) return saveUShort(static_cast<USHORT>(value));
  const BigEndian word(value | 0x80000000u, 4);
  return writeToBody(word.bytes, word.width);
}

HRESULT STDMETHODCALLTYPE Codec::saveEnum(INT aVal) {
  if (!current_.body) return E_UNEXPECTED;
  // Only the low 16 bits count, taken as a signed value.
  return save16_8(static_cast<SHORT>(static_cast<USHORT>(static_cast<UINT>(aVal) & 0xFFFFu)));
}

HRESULT STDMETHODCALLTYPE Codec::saveTwip(LONG aVal) {
  if (!current_.body) return E_UNEXPECTED;
  return save32_16(aVal);
}

HRESULT STDMETHODCALLTYPE Codec::saveTwipPoint(LONG tpx, LONG tpy) {
  if (!current_.body) return E_UNEXPECTED;
  if (FAILED(saveTwip(tpx))) return E_FAIL;
  return saveTwip(tpy);
}

HRESULT STDMETHODCALLTYPE Codec::saveTwipSize(LONG tscx, LONG tscy) { return saveTwipPoint(tscx, tscy); }

HRESULT STDMETHODCALLTYPE Codec::saveTwipRect(LONG trTop, LONG trBottom, LONG trLeft, LONG trRight) {
  if (!current_.body) return E_UNEXPECTED;
  // Stored left, top, right, bottom; only the last component reports its own status.
  for (const LONG component : {trLeft, trTop, trRight}) {
    if (FAILED(saveTwip(component))) return E_FAIL;
  }
  return saveTwip(trBottom);
}

}  // namespace qern
