// Scalar saves: fixed-width values, raw blocks, compact forms, enumerations and twips.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/memory_stream_state.h"
#include "codec/whole_write.h"

namespace qern {

HRESULT Codec::writeToBodySlowly(const void* bytes, ULONG count) {
  if (current_.inTree) return appendToTree(bytes, count);
  if (!hasBody()) return E_UNEXPECTED;
  // A platform memory stream with room at its end takes the bytes in place; anything else (growth
  // included) is the stream's own Write.
  if (MemoryStreamState* state = MemoryStreamState::of(current_.body.get()); state && state->appendInPlace(bytes, count)) {
    return S_OK;
  }
  ULONG written = 0;
  return writeWhole(current_.body.get(), bytes, count, &written);
}

HRESULT STDMETHODCALLTYPE Codec::saveByte(BYTE aVal) { return writeStoredToBody(uint8_t{aVal}); }

HRESULT STDMETHODCALLTYPE Codec::saveChar(BYTE aVal) { return Codec::saveByte(aVal); }

HRESULT STDMETHODCALLTYPE Codec::saveSChar(CHAR aVal) { return Codec::saveByte(static_cast<BYTE>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveShort(SHORT aVal) { return Codec::saveUShort(static_cast<USHORT>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveUShort(USHORT aVal) { return writeStoredToBody(coding::storedForm<uint16_t>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveLong(LONG aVal) { return Codec::saveULong(static_cast<ULONG>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveULong(ULONG aVal) { return writeStoredToBody(coding::storedForm<uint32_t>(aVal)); }

HRESULT STDMETHODCALLTYPE Codec::saveDouble(DOUBLE aVal) {
  static_assert(sizeof(DOUBLE) == sizeof(ULONGLONG));
  ULONGLONG pattern = 0;
  std::memcpy(&pattern, &aVal, sizeof pattern);
  return writeStoredToBody(coding::storedForm<uint64_t>(pattern));
}

HRESULT STDMETHODCALLTYPE Codec::saveBlock(BYTE* aBuf, ULONG ulLength) {
  if (!aBuf) return E_POINTER;
  if (current_.inTree) return writeToBody(aBuf, ulLength);
  if (!hasBody()) return E_UNEXPECTED;
  if (MemoryStreamState* state = MemoryStreamState::of(current_.body.get()); state && state->appendInPlace(aBuf, ulLength)) {
    return S_OK;
  }
  ULONG written = 0;
  const HRESULT hr = current_.body->Write(aBuf, ulLength, &written);
  if (written == ulLength) return hr;
  if (written == 0 && FAILED(hr)) return hr;
  // Part of the block, or none of it under a success status: the block did not get in.
  return E_OUTOFMEMORY;
}

// The compact forms and their callers leave a missing body to writeToBody, which answers E_UNEXPECTED.
HRESULT STDMETHODCALLTYPE Codec::save16_8(SHORT aVal) {
  const USHORT value = aVal < 0 ? 0 : static_cast<USHORT>(aVal);
  if (value < 0x80) return Codec::saveByte(static_cast<BYTE>(value));
  return writeStoredToBody(coding::storedForm<uint16_t>(static_cast<USHORT>(value | 0x8000u)));
}

HRESULT STDMETHODCALLTYPE Codec::save32_16(LONG aVal) {
  const ULONG value = aVal < 0 ? 0 : static_cast<ULONG>(aVal);
  const bool isShort = value < 0x8000;
  // Either form goes into the tree as four bytes, of which the sink keeps the form's width: no branch
  // on the value, whose form can change from one value to the next.
  if (BYTE* const at = sinkAt_; current_.inTree && static_cast<size_t>(sinkEnd_ - at) >= sizeof(ULONG)) {
    // The short form is the value in the high half, the long one the value with its top bit set.
    const ULONG isLong = isShort ? 0 : 1;
    const uint32_t stored = coding::storedForm<uint32_t>((value << (16 & (isLong - 1))) | (isLong << 31));
    std::memcpy(at, &stored, sizeof stored);
    sinkAt_ = at + sizeof(USHORT) * (1 + isLong);
    return S_OK;
  }
  if (isShort) return writeStoredToBody(coding::storedForm<uint16_t>(static_cast<USHORT>(value)));
  return writeStoredToBody(coding::storedForm<uint32_t>(value | 0x80000000u));
}

HRESULT STDMETHODCALLTYPE Codec::saveEnum(INT aVal) {
  // Only the low 16 bits count, taken as a signed value.
  return Codec::save16_8(static_cast<SHORT>(static_cast<USHORT>(static_cast<UINT>(aVal) & 0xFFFFu)));
}

HRESULT STDMETHODCALLTYPE Codec::saveTwip(LONG aVal) { return Codec::save32_16(aVal); }

HRESULT STDMETHODCALLTYPE Codec::saveTwipPoint(LONG tpx, LONG tpy) {
  if (!hasBody()) return E_UNEXPECTED;
  if (FAILED(Codec::saveTwip(tpx))) return E_FAIL;
  return Codec::saveTwip(tpy);
}

HRESULT STDMETHODCALLTYPE Codec::saveTwipSize(LONG tscx, LONG tscy) { return Codec::saveTwipPoint(tscx, tscy); }

HRESULT STDMETHODCALLTYPE Codec::saveTwipRect(LONG trTop, LONG trBottom, LONG trLeft, LONG trRight) {
  if (!hasBody()) return E_UNEXPECTED;
  // Stored left, top, right, bottom; only the last component reports its own status.
  for (const LONG component : {trLeft, trTop, trRight}) {
    if (FAILED(Codec::saveTwip(component))) return E_FAIL;
  }
  return Codec::saveTwip(trBottom);
}

}  // namespace qern
