// Scalar loads: fixed-width values, compact forms, enumerations, twips and raw blocks.
#include <cstdint>
#include <functional>
#include <type_traits>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/fixed_read.h"
#include "codec/held_stream.h"
#include "codec/read_cursor.h"
#include "qern_base/status.h"

namespace qern {

namespace {

void flagShortRead(VARIANT_BOOL* isEnd, ULONG delivered, ULONG asked) {
  if (delivered != asked) *isEnd = VARIANT_TRUE;
}

// One Read of the value's width straight into the caller's variable, then reordering; missing
// low-order bytes stay zero. Returns the Read's own status, failure or success code.
template <class T, class ReadCounted>
HRESULT readFixed(T* value, VARIANT_BOOL* isEnd, ReadCounted readCounted) {
  *value = T{};
  *isEnd = VARIANT_FALSE;
  ULONG delivered = 0;
  const HRESULT status = readCounted(value, sizeof(T), &delivered);
  if (FAILED(status)) return status;
  flagShortRead(isEnd, delivered, sizeof(T));
  reorderInPlace(value);
  return status;
}

HRESULT okUnlessFailed(HRESULT status) { return FAILED(status) ? status : S_OK; }

// The compact forms' one decoder: the value in the `kHalf` or 2 * `kHalf` bytes at `bytes`, the long
// variant when the first byte's top bit is set (and then cleared).
template <class Word, size_t kHalf>
Word decodeCompact(const BYTE* bytes, bool isLong) {
  if (!isLong) return static_cast<Word>(coding::loadN(bytes, kHalf));
  const auto value = static_cast<Word>(coding::loadN(bytes, 2 * kHalf));
  return static_cast<Word>(value & ~(Word{1} << (16 * kHalf - 1)));
}

// A compact value that our own memory stream holds whole, decoded in place (one Read for the short
// variant, two for the long one). False, nothing consumed, when the value is cut short or a Read is
// to fail.
template <class Word, size_t kHalf>
bool readCompactInPlace(ReadCursor& cursor, LONGLONG& unread, Word* value) {
  if (!cursor.bound()) return false;
  size_t available = 0;
  const BYTE* bytes = cursor.peek(&available);
  if (available < kHalf) return false;
  const bool isLong = (bytes[0] & 0x80) != 0;
  const size_t width = isLong ? 2 * kHalf : kHalf;
  if (available < width || !ReadCursor::passes(0, isLong ? 2 : 1)) return false;
  *value = decodeCompact<Word, kHalf>(bytes, isLong);
  cursor.consume(width);
  unread -= static_cast<LONGLONG>(width);
  return true;
}

HRESULT loadTwipPair(Codec& codec, LONG* first, LONG* second, VARIANT_BOOL* isEnd) {
  *first = 0;
  *second = 0;
  *isEnd = VARIANT_FALSE;
  QERN_RETURN_IF_NOT_OK(codec.loadTwip(first, isEnd));
  return codec.loadTwip(second, isEnd);
}

}  // namespace

template <class T>
HRESULT Codec::readFixedSlowly(T* value, VARIANT_BOOL* isEnd) {
  return readFixed(value, isEnd, std::bind_front(&Codec::readCounted, this));
}

HRESULT STDMETHODCALLTYPE Codec::loadByte(BYTE* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, vbIsEnd));
}

HRESULT STDMETHODCALLTYPE Codec::loadChar(BYTE* aVal, VARIANT_BOOL* isEnd) {
  if (!aVal || !isEnd || !mainStream_) return E_UNEXPECTED;
  *isEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, isEnd));
}

HRESULT STDMETHODCALLTYPE Codec::loadSChar(CHAR* aVal, VARIANT_BOOL* isEnd) {
  if (!aVal || !isEnd || !mainStream_) return E_UNEXPECTED;
  *isEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, isEnd));
}

HRESULT STDMETHODCALLTYPE Codec::loadShort(SHORT* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, vbIsEnd));
}

HRESULT STDMETHODCALLTYPE Codec::loadUShort(USHORT* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, vbIsEnd));
}

HRESULT STDMETHODCALLTYPE Codec::loadLong(LONG* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return okUnlessFailed(readFixedSlowly(aVal, vbIsEnd));
}

// Unlike loadLong, a stream failure is reported as E_FAIL; losing the stream during the Read is not one.
HRESULT STDMETHODCALLTYPE Codec::loadULong(ULONG* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  const HeldStream stream(mainStream_);
  const HRESULT status = readFixed(aVal, vbIsEnd, std::bind_front(&Codec::readCounted, this));
  if (!stream.stillBound()) return E_UNEXPECTED;
  return FAILED(status) ? E_FAIL : S_OK;
}

// Unlike the other fixed-width loads, passes on the stream's success code.
HRESULT STDMETHODCALLTYPE Codec::loadDouble(DOUBLE* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *vbIsEnd = VARIANT_FALSE;
  if (readWholeInPlace(cursor_, unreadCount_, aVal)) return S_OK;
  return readFixedSlowly(aVal, vbIsEnd);
}

// The format has no single-precision encoding.
HRESULT STDMETHODCALLTYPE Codec::loadFloat(FLOAT* /*aVal*/, VARIANT_BOOL* /*vbIsEnd*/) { return E_NOTIMPL; }

// The compact forms through the stream's interface: the first half, then the second when the first
// byte's top bit asks for it, each one Read into a local, then the same decoder as in place. A value
// that does not arrive whole is delivered as 0; bytes that did arrive stay consumed.
template <class Word, size_t kHalf>
HRESULT Codec::readCompactSlowly(Word* aVal, VARIANT_BOOL* isEnd) {
  BYTE bytes[2 * kHalf] = {};
  ULONG delivered = 0;
  QERN_RETURN_IF_FAILED(readCounted(bytes, kHalf, &delivered));
  if (delivered != kHalf) {
    *isEnd = VARIANT_TRUE;
    return S_OK;
  }
  const bool isLong = (bytes[0] & 0x80) != 0;
  if (isLong) {
    QERN_RETURN_IF_FAILED(readCounted(bytes + kHalf, kHalf, &delivered));
    if (delivered != kHalf) {
      *isEnd = VARIANT_TRUE;
      return S_OK;
    }
  }
  *aVal = decodeCompact<Word, kHalf>(bytes, isLong);
  return S_OK;
}

// In place when our own memory stream holds the whole value.
HRESULT STDMETHODCALLTYPE Codec::load8_16(USHORT* aVal, VARIANT_BOOL* isEnd) {
  if (!aVal || !isEnd || !mainStream_) return E_UNEXPECTED;
  *aVal = 0;
  *isEnd = VARIANT_FALSE;
  if (readCompactInPlace<USHORT, 1>(cursor_, unreadCount_, aVal)) return S_OK;

  return readCompactSlowly<USHORT, 1>(aVal, isEnd);
}

// As load8_16, in words: a word with bit 15 clear is the value, otherwise a second word follows.
HRESULT STDMETHODCALLTYPE Codec::load16_32(ULONG* aVal, VARIANT_BOOL* isEnd) {
  if (!aVal || !isEnd || !mainStream_) return E_UNEXPECTED;
  *aVal = 0;
  *isEnd = VARIANT_FALSE;
  if (readCompactInPlace<ULONG, 2>(cursor_, unreadCount_, aVal)) return S_OK;

  return readCompactSlowly<ULONG, 2>(aVal, isEnd);
}

HRESULT STDMETHODCALLTYPE Codec::loadEnum(INT* e, VARIANT_BOOL* vbIsEnd) {
  if (!e || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *e = 0;
  *vbIsEnd = VARIANT_FALSE;
  USHORT value = 0;
  const HRESULT status = load8_16(&value, vbIsEnd);
  if (status == S_OK) *e = value;
  return status;
}

HRESULT STDMETHODCALLTYPE Codec::loadTwip(LONG* td, VARIANT_BOOL* vbIsEnd) {
  if (!td || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *td = 0;
  *vbIsEnd = VARIANT_FALSE;
  ULONG value = 0;
  const HRESULT status = load16_32(&value, vbIsEnd);
  if (status == S_OK) *td = static_cast<LONG>(value);
  return status;
}

HRESULT STDMETHODCALLTYPE Codec::loadTwipPoint(LONG* tpx, LONG* tpy, VARIANT_BOOL* vbIsEnd) {
  if (!tpx || !tpy || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  return loadTwipPair(*this, tpx, tpy, vbIsEnd);
}

HRESULT STDMETHODCALLTYPE Codec::loadTwipSize(LONG* tscx, LONG* tscy, VARIANT_BOOL* vbIsEnd) {
  if (!tscx || !tscy || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  return loadTwipPair(*this, tscx, tscy, vbIsEnd);
}

// Stored left, top, right, bottom; null pointers answer E_POINTER, unlike the pair loads.
HRESULT STDMETHODCALLTYPE Codec::loadTwipRect(LONG* trTop, LONG* trBottom, LONG* trLeft, LONG* trRight,
                                              VARIANT_BOOL* vbIsEnd) {
  if (!trTop || !trBottom || !trLeft || !trRight || !vbIsEnd) return E_POINTER;
  if (!mainStream_) return E_UNEXPECTED;
  *trTop = 0;
  *trBottom = 0;
  *trLeft = 0;
  *trRight = 0;
  *vbIsEnd = VARIANT_FALSE;
  QERN_RETURN_IF_NOT_OK(loadTwip(trLeft, vbIsEnd));
  QERN_RETURN_IF_NOT_OK(loadTwip(trTop, vbIsEnd));
  QERN_RETURN_IF_NOT_OK(loadTwip(trRight, vbIsEnd));
  return loadTwip(trBottom, vbIsEnd);
}

// The caller's buffer is not cleared: bytes past those delivered keep their contents. A success
// code other than S_OK is passed on, after the count and flag account for what arrived, so that the
// next loadHeader still finds the end of the body.
HRESULT STDMETHODCALLTYPE Codec::loadBlock(BYTE* buffer, ULONG blockSize, VARIANT_BOOL* vbIsEnd) {
  if (!buffer || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  if (blockSize == 0) return S_OK;
  *vbIsEnd = VARIANT_FALSE;
  ULONG delivered = 0;
  const HRESULT status = readCounted(buffer, blockSize, &delivered);
  if (FAILED(status)) return status;
  flagShortRead(vbIsEnd, delivered, blockSize);
  return status;
}

}  // namespace qern
