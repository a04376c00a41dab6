// Decoding record headers: loadHeader and readHeader.
#include "codec/codec.h"
#include "codec/status.h"

namespace qern {

namespace {

constexpr USHORT kSchemaPresent = 0x2000;
constexpr USHORT kCountedStrings = 0x1000;
constexpr USHORT kExtendedType = 0x0400;
constexpr USHORT kShortType = 0x03FF;
constexpr USHORT kTypeBits = 0x0FFF;  // bit 11 is reserved but stays part of the type

bool isEnd(const VARIANT_BOOL* flag) { return *flag != VARIANT_FALSE; }

// The extended form: bit 10 set and no type in bits 9-0; the type word follows the header word.
bool isExtended(USHORT word) { return (word & kExtendedType) && !(word & kShortType); }

}  // namespace

HRESULT STDMETHODCALLTYPE Codec::loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!hdr || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *hdr = {};
  *vbIsEnd = VARIANT_FALSE;

  LARGE_INTEGER move;
  move.QuadPart = 0;
  ULARGE_INTEGER position;
  QERN_RETURN_IF_FAILED(mainStream_->Seek(move, STREAM_SEEK_CUR, &position));

  // Position plus unread count is the end of the current body, also when the host read past it.
  move.QuadPart = unreadCount_;
  QERN_RETURN_IF_FAILED(mainStream_->Seek(move, STREAM_SEEK_CUR, nullptr));
  // The stream now stands at the body's end; should the header read fail, the count stays in step
  // with the position and a later loadHeader moves back to this header instead of skipping again.
  unreadCount_ = 0;

  QERN_RETURN_IF_FAILED(readHeader(hdr, vbIsEnd));
  unreadCount_ = hdr->byteValueLength;
  return S_OK;
}

// Each field is read with the object's own loads; a short read of any field ends the decoding with
// S_OK and the flag set, keeping the fields decoded so far.
HRESULT STDMETHODCALLTYPE Codec::readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!hdr) return E_UNEXPECTED;

  USHORT word = 0;
  QERN_RETURN_IF_FAILED(loadUShort(&word, vbIsEnd));
  if (isEnd(vbIsEnd)) {
    *hdr = {};
    return S_OK;
  }

  hdr->headerLength = 2;
  const bool schemaPresent = (word & kSchemaPresent) != 0;
  const unsigned lengthSize = word >> 14;
  lengthPrefixedStrings_ = (word & kCountedStrings) ? 1 : 0;
  hdr->recordType = word & kTypeBits;

  if (isExtended(word)) {
    QERN_RETURN_IF_FAILED(loadUShort(&hdr->recordType, vbIsEnd));
    if (isEnd(vbIsEnd)) return S_OK;
    hdr->headerLength += 2;
  }

  if (schemaPresent) {
    QERN_RETURN_IF_FAILED(loadUShort(&hdr->schema, vbIsEnd));
    if (isEnd(vbIsEnd)) return S_OK;
    hdr->headerLength += 2;
  } else {
    hdr->schema = defaultSchema_;
  }

  hdr->byteValueLength = 0;
  switch (lengthSize) {
    case 1: {
      BYTE length = 0;
      QERN_RETURN_IF_FAILED(loadByte(&length, vbIsEnd));
      if (isEnd(vbIsEnd)) return S_OK;
      hdr->headerLength += 1;
      hdr->byteValueLength = length;
      break;
    }
    case 2: {
      USHORT length = 0;
      QERN_RETURN_IF_FAILED(loadUShort(&length, vbIsEnd));
      if (isEnd(vbIsEnd)) return S_OK;
      hdr->headerLength += 2;
      hdr->byteValueLength = length;
      break;
    }
    case 3: {
      ULONG length = 0;
      QERN_RETURN_IF_FAILED(loadULong(&length, vbIsEnd));
      if (isEnd(vbIsEnd)) return S_OK;
      hdr->headerLength += 4;
      hdr->byteValueLength = length;
      break;
    }
    default:
      break;
  }
  return S_OK;
}

}  // namespace qern
