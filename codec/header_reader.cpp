// Decoding record headers: loadHeader and readHeader.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/format.h"
#include "codec/held_stream.h"
#include "codec/read_cursor.h"
#include "qern_base/status.h"

namespace qern {

namespace {

bool isEnd(const VARIANT_BOOL* flag) { return *flag != VARIANT_FALSE; }

// The Read calls readHeader's loads make for a header with this word, each field one.
unsigned fieldReads(USHORT word) {
  return 1u + (format::isExtended(word) ? 1u : 0u) + (format::hasSchemaWord(word) ? 1u : 0u) +
         (format::lengthCodeOf(word) != 0 ? 1u : 0u);
}

// By length code, a header of a word and a length field: its length, and the right shift that takes
// the length field from the four bytes after the word.
struct LengthForm {
  uint32_t headerLength;
  uint32_t shift;
};
constexpr LengthForm kLengthForms[4] = {{2, 32}, {3, 24}, {4, 16}, {6, 0}};
static_assert(kLengthForms[3].headerLength == format::kWordSize + format::lengthFieldSize(3));

// The header word's high byte, the first of the header: its bits of the flags that announce a type or
// schema word, and of the length code.
constexpr unsigned kLeadWords = (format::kSchemaPresent | format::kExtendedType) >> 8;
constexpr unsigned kLeadCodeBits = 0xC0;
constexpr unsigned kLeadCode1 = 0x40;

// By the header's first byte: for a header of a word and a one-byte length field, its first 32 bits
// as QERNHeaderDataTag lays out the type and schema, less the type's low byte (the header's second);
// for a header of any other form, a negative number.
constexpr std::array<int32_t, 256> makeCommonForms() {
  std::array<int32_t, 256> table{};
  for (unsigned lead = 0; lead < table.size(); ++lead) {
    const uint32_t typeHigh = (lead << 8) & format::kTypeBits;
    const uint32_t typeAndSchema = std::endian::native == std::endian::little
                                       ? typeHigh | (uint32_t{format::kDefaultSchema} << 16)
                                       : (typeHigh << 16) | format::kDefaultSchema;
    const bool common = (lead & (kLeadWords | kLeadCodeBits)) == kLeadCode1;
    table[lead] = common ? static_cast<int32_t>(typeAndSchema) : -1;
  }
  return table;
}
constexpr std::array<int32_t, 256> kCommonForms = makeCommonForms();
static_assert(format::kDefaultSchema < 0x8000 && format::kTypeBits < 0x8000, "a common form's entry is not negative");

// The one decoder of a header in memory: the fields readHeader's loads give for the header at
// `bytes`, of which kLargestHeader bytes must be readable (past the header's own end they are not
// used). Returns the header's length, which the caller checks against the bytes really there.
size_t decodeHeader(const BYTE* bytes, USHORT defaultSchema, QERNHeaderDataTag* hdr, ULONG* lead) {
  const USHORT word = coding::load16(bytes);
  const LengthForm form = kLengthForms[format::lengthCodeOf(word)];
  const BYTE* lengthField = bytes + format::kWordSize;
  auto recordType = static_cast<USHORT>(word & format::kTypeBits);
  USHORT schema = defaultSchema;
  size_t headerLength = form.headerLength;
  if (format::isExtended(word)) {
    recordType = coding::load16(lengthField);
    lengthField += format::kWordSize;
    headerLength += format::kWordSize;
  }
  if (format::hasSchemaWord(word)) {
    schema = coding::load16(lengthField);
    lengthField += format::kWordSize;
    headerLength += format::kWordSize;
  }
  const auto length = static_cast<ULONG>(uint64_t{coding::load32(lengthField)} >> form.shift);
  *hdr = {recordType, schema, length, static_cast<ULONG>(headerLength)};
  *lead = bytes[0];
  return headerLength;
}

// decodeHeader over the `available` bytes at `bytes`, however few: those near the end of the data
// are first copied into a zero-filled local. Returns the header's length, or 0 (nothing written)
// when the data ends inside the header, which the loads then take field by field.
size_t decodeWholeHeader(const BYTE* bytes, size_t available, USHORT defaultSchema, QERNHeaderDataTag* hdr,
                         ULONG* lead) {
  if (available < format::kWordSize) return 0;
  BYTE local[format::kLargestHeader] = {};
  if (available < format::kLargestHeader) {
    std::memcpy(local, bytes, available);
    bytes = local;
  }
  QERNHeaderDataTag decoded;
  ULONG decodedLead = 0;
  const size_t headerLength = decodeHeader(bytes, defaultSchema, &decoded, &decodedLead);
  if (headerLength > available) return 0;
  *hdr = decoded;
  *lead = decodedLead;
  return headerLength;
}

}  // namespace

// The header's fields by the table of length forms, without a second look at the stream's state.
HRESULT Codec::loadOtherForm(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd, size_t lead, const BYTE* bytes,
                             ULONGLONG bodyEnd) {
  const USHORT word = coding::load16(bytes);
  if ((lead & kLeadWords) || !ReadCursor::passes(2, fieldReads(word))) return loadAnyHeader(hdr, vbIsEnd);
  const LengthForm form = kLengthForms[lead >> (format::kLengthCodeShift - 8)];
  const auto length = static_cast<ULONG>(uint64_t{coding::load32(bytes + format::kWordSize)} >> form.shift);
  cursor_.setPosition(bodyEnd + form.headerLength);
  headerLead_ = static_cast<ULONG>(lead);
  unreadCount_ = length;
  *vbIsEnd = VARIANT_FALSE;
  *hdr = {static_cast<USHORT>(word & format::kTypeBits), defaultSchema_, length, form.headerLength};
  return S_OK;
}

// The common case inline: our own memory stream with the next header whole after the skip of the
// current body, a header of a word and a one-byte length field. A length field of another width goes
// to loadOtherForm, every other header and every case the in-place read declines to loadAnyHeader,
// with the same results. The width is checked by a branch, not looked up, so that the next position
// waits on no load: headers of one width after another walk fastest, a mix of widths pays for the
// branches it breaks.
HRESULT STDMETHODCALLTYPE Codec::loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!hdr || !vbIsEnd) return E_UNEXPECTED;
  ULONGLONG bodyEnd = 0;
  const BYTE* bytes = nullptr;
  if (!cursor_.peekAfterSkip(unreadCount_, format::kLargestHeader, &bodyEnd, &bytes)) {
    return loadAnyHeader(this, hdr, vbIsEnd);
  }
  const size_t lead = bytes[0];
  const int32_t typeLow = std::endian::native == std::endian::little ? bytes[1] : bytes[1] << 16;
  const int32_t typeAndSchema = kCommonForms[lead] | typeLow;
  // The position query and the skip stand for two Seeks, the word and the length field for two Reads.
  if (typeAndSchema < 0 || !ReadCursor::passes(2, 2)) [[unlikely]] {
    return loadOtherForm(this, hdr, vbIsEnd, lead, bytes, bodyEnd);
  }
  const BYTE length = bytes[2];
  constexpr ULONG kHeaderLength = format::kWordSize + 1;
  *vbIsEnd = VARIANT_FALSE;
  std::memcpy(&hdr->recordType, &typeAndSchema, sizeof typeAndSchema);
  hdr->byteValueLength = length;
  hdr->headerLength = kHeaderLength;
  cursor_.setPosition(bodyEnd + kHeaderLength);
  headerLead_ = static_cast<ULONG>(lead);
  unreadCount_ = length;
  return S_OK;
}

HRESULT Codec::loadAnyHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  ULONGLONG bodyEnd = 0;
  const BYTE* bytes = nullptr;
  if (!cursor_.peekAfterSkip(unreadCount_, format::kLargestHeader, &bodyEnd, &bytes) ||
      !ReadCursor::passes(2, fieldReads(coding::load16(bytes)))) {
    return loadHeaderSlowly(hdr, vbIsEnd);
  }
  const size_t headerLength = decodeHeader(bytes, defaultSchema_, hdr, &headerLead_);
  *vbIsEnd = VARIANT_FALSE;
  cursor_.setPosition(bodyEnd + headerLength);
  unreadCount_ = hdr->byteValueLength;
  return S_OK;
}

HRESULT Codec::loadHeaderSlowly(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) {
  if (!mainStream_) return E_UNEXPECTED;
  *hdr = {};
  *vbIsEnd = VARIANT_FALSE;

  // Our own memory stream near the end of its data, or with a call to fail: the skip is done in
  // place and readHeader decodes what follows. A skip the stream refuses (a target before the start)
  // or one whose Seek is to fail goes the general way, which reports it.
  ULONGLONG bodyEnd = 0;
  if (cursor_.positionAfter(unreadCount_, &bodyEnd) && ReadCursor::passes(2, 0)) {
    cursor_.setPosition(bodyEnd);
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
  if (vbIsEnd && cursor_.bound()) {
    size_t available = 0;
    const BYTE* bytes = cursor_.peek(&available);
    QERNHeaderDataTag decoded;
    ULONG lead = 0;
    const size_t headerLength = decodeWholeHeader(bytes, available, defaultSchema_, &decoded, &lead);
    if (headerLength && ReadCursor::passes(0, fieldReads(coding::load16(bytes)))) {
      *hdr = decoded;
      cursor_.consume(headerLength);
      *vbIsEnd = VARIANT_FALSE;
      headerLead_ = lead;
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
  headerLead_ = word >> 8;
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
      hdr->byteValueLength = static_cast<ULONG>(length);
      break;
    }
    case 2: {
      USHORT length = 0;
      QERN_RETURN_IF_FAILED(loadUShort(&length, vbIsEnd));
      if (isEnd(vbIsEnd)) return S_OK;
      hdr->headerLength += 2;
      hdr->byteValueLength = static_cast<ULONG>(length);
      break;
    }
    case 3: {
      ULONG length = 0;
      QERN_RETURN_IF_FAILED(loadULong(&length, vbIsEnd));
      if (isEnd(vbIsEnd)) return S_OK;
      hdr->headerLength += 4;
      hdr->byteValueLength = static_cast<ULONG>(length);
      break;
    }
    default:
      break;
  }
  return S_OK;
}

}  // namespace qern
