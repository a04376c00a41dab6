// Decoding record headers: loadHeader and readHeader.
#include "codec/codec.h"
#include "codec/direct_stream.h"
#include "codec/held_stream.h"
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

USHORT bigEndian16(const BYTE* bytes) { return static_cast<USHORT>((bytes[0] << 8) | bytes[1]); }

// A whole header in `bytes`, decoded as readHeader's loads decode it: returns its length, or 0 when
// the data ends inside it (the loads then take it field by field and report where it ends).
// Inlined into both callers: it is most of loadHeader's work.
[[gnu::always_inline]] inline size_t decodeWholeHeader(const BYTE* bytes, size_t available, USHORT defaultSchema,
                                                      QERNHeaderDataTag* hdr, bool* countedStrings) {
  if (available < 2) return 0;
  const USHORT word = bigEndian16(bytes);
  const bool extended = isExtended(word);
  const bool schemaPresent = (word & kSchemaPresent) != 0;
  const unsigned lengthCode = word >> 14;
  const size_t lengthSize = lengthCode == 3 ? 4 : lengthCode;
  const size_t headerLength = 2 + (extended ? 2 : 0) + (schemaPresent ? 2 : 0) + lengthSize;
  if (available < headerLength) return 0;

  const BYTE* field = bytes + 2;
  USHORT recordType = word & kTypeBits;
  if (extended) {
    recordType = bigEndian16(field);
    field += 2;
  }
  USHORT schema = defaultSchema;
  if (schemaPresent) {
    schema = bigEndian16(field);
    field += 2;
  }
  ULONG length = 0;
  switch (lengthCode) {
    case 1: length = field[0]; break;
    case 2: length = bigEndian16(field); break;
    case 3: length = (ULONG{bigEndian16(field)} << 16) | bigEndian16(field + 2); break;
    default: break;
  }
  *hdr = {recordType, schema, length, static_cast<ULONG>(headerLength)};
  *countedStrings = (word & kCountedStrings) != 0;
  return headerLength;
}

}  // namespace

HRESULT STDMETHODCALLTYPE Codec::loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!hdr || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  *hdr = {};
  *vbIsEnd = VARIANT_FALSE;

  // On a platform memory stream the skip and the header are done in place, without the stream calls
  // and the object's own loads below: the same position, fields and counts, all that a host can see.
  // A skip it refuses (a target before the start) goes the general way, which reports it.
  ULONGLONG bodyEnd = 0;
  DirectStream* direct = DirectStream::of(mainStream_.get());
  if (direct && direct->positionAfter(unreadCount_, &bodyEnd)) {
    size_t available = 0;
    const BYTE* bytes = direct->bytesFrom(bodyEnd, &available);
    bool countedStrings = false;
    if (const size_t headerLength = decodeWholeHeader(bytes, available, defaultSchema_, hdr, &countedStrings)) {
      direct->setPosition(bodyEnd + headerLength);
      lengthPrefixedStrings_ = countedStrings ? 1 : 0;
      unreadCount_ = hdr->byteValueLength;
      return S_OK;
    }
    direct->setPosition(bodyEnd);
    unreadCount_ = 0;
    QERN_RETURN_IF_FAILED(readHeader(hdr, vbIsEnd));
    unreadCount_ = hdr->byteValueLength;
    return S_OK;
  }

  const HeldStream stream(mainStream_);
  LARGE_INTEGER move;
  move.QuadPart = 0;
  ULARGE_INTEGER position;
  QERN_RETURN_IF_FAILED(stream.checked(stream->Seek(move, STREAM_SEEK_CUR, &position)));

  // Position plus unread count is the end of the current body, also when the host read past it.
  move.QuadPart = unreadCount_;
  QERN_RETURN_IF_FAILED(stream.checked(stream->Seek(move, STREAM_SEEK_CUR, nullptr)));
  // The stream now stands at the body's end; should the header read fail, the count stays in step
  // with the position and a later loadHeader moves back to this header instead of skipping again.
  unreadCount_ = 0;

  QERN_RETURN_IF_FAILED(readHeader(hdr, vbIsEnd));
  unreadCount_ = hdr->byteValueLength;
  return S_OK;
}

// Each field is read with the object's own loads; a short read of any field ends the decoding with
// S_OK and the flag set, keeping the fields decoded so far. A whole header in a platform memory
// stream is decoded in place instead, with the same fields, position and counts.
HRESULT STDMETHODCALLTYPE Codec::readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!hdr) return E_UNEXPECTED;
  if (DirectStream* direct = vbIsEnd ? DirectStream::of(mainStream_.get()) : nullptr) {
    size_t available = 0;
    const BYTE* bytes = direct->unreadBytes(&available);
    bool countedStrings = false;
    if (const size_t headerLength = decodeWholeHeader(bytes, available, defaultSchema_, hdr, &countedStrings)) {
      direct->consume(headerLength);
      *vbIsEnd = VARIANT_FALSE;
      lengthPrefixedStrings_ = countedStrings ? 1 : 0;
      unreadCount_ -= static_cast<LONGLONG>(headerLength);
      return S_OK;
    }
  }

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
