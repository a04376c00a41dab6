// Decoding record headers: loadHeader and readHeader.
#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/format.h"
#include "codec/held_stream.h"
#include "codec/memory_stream_state.h"
#include "qern_base/status.h"

namespace qern {

namespace {

bool isEnd(const VARIANT_BOOL* flag) { return *flag != VARIANT_FALSE; }

// A whole header in `bytes`, decoded as readHeader's loads decode it: returns its length, or 0 when
// the data ends inside it (the loads then take it field by field and report where it ends).
// Inlined into both callers: it is most of loadHeader's work.
[[gnu::always_inline]] inline size_t decodeWholeHeader(const BYTE* bytes, size_t available, USHORT defaultSchema,
                                                      QERNHeaderDataTag* hdr, bool* countedStrings) {
  if (available < format::kWordSize) return 0;
  const USHORT word = coding::load16(bytes);
  const size_t headerLength = format::headerLength(word);
  if (available < headerLength) return 0;

  const BYTE* field = bytes + format::kWordSize;
  USHORT recordType = word & format::kTypeBits;
  if (format::isExtended(word)) {
    recordType = coding::load16(field);
    field += format::kWordSize;
  }
  USHORT schema = defaultSchema;
  if (format::hasSchemaWord(word)) {
    schema = coding::load16(field);
    field += format::kWordSize;
  }
  ULONG length = 0;
  switch (format::lengthCodeOf(word)) {
    case 1: length = field[0]; break;
    case 2: length = coding::load16(field); break;
    case 3: length = coding::load32(field); break;
    default: break;
  }
  *hdr = {recordType, schema, length, static_cast<ULONG>(headerLength)};
  *countedStrings = format::hasCountedStrings(word);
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
  MemoryStreamState* state = MemoryStreamState::of(mainStream_.get());
  if (state && state->positionAfter(unreadCount_, &bodyEnd)) {
    size_t available = 0;
    const BYTE* bytes = state->bytesFrom(bodyEnd, &available);
    bool countedStrings = false;
    if (const size_t headerLength = decodeWholeHeader(bytes, available, defaultSchema_, hdr, &countedStrings)) {
      state->setPosition(bodyEnd + headerLength);
      countedStrings_ = countedStrings ? 1 : 0;
      unreadCount_ = hdr->byteValueLength;
      return S_OK;
    }
    state->setPosition(bodyEnd);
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
  if (MemoryStreamState* state = vbIsEnd ? MemoryStreamState::of(mainStream_.get()) : nullptr) {
    size_t available = 0;
    const BYTE* bytes = state->unreadBytes(&available);
    bool countedStrings = false;
    if (const size_t headerLength = decodeWholeHeader(bytes, available, defaultSchema_, hdr, &countedStrings)) {
      state->consume(headerLength);
      *vbIsEnd = VARIANT_FALSE;
      countedStrings_ = countedStrings ? 1 : 0;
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
  const bool schemaPresent = format::hasSchemaWord(word);
  const unsigned lengthCode = format::lengthCodeOf(word);
  countedStrings_ = format::hasCountedStrings(word) ? 1 : 0;
  hdr->recordType = word & format::kTypeBits;

  if (format::isExtended(word)) {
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
  switch (lengthCode) {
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
