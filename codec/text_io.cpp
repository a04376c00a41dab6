// Moving text between the record stream and the host: loadString, loadBSTR, saveBSTR.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/bstr_capture_stream.h"
#include "codec/codec.h"
#include "codec/coding.h"
#include "codec/held_stream.h"
#include "codec/read_cursor.h"
#include "qern_base/status.h"
#include "values/utf8.h"

namespace qern {

namespace {

constexpr uint64_t kMaxStreamCount = std::numeric_limits<ULONG>::max();
static_assert(kMaxStringBytes == (kMaxStreamCount - 2) / 2);
// A counted string's length is only a claim, and so is a stream's own size: the bytes are read in
// pieces no larger than what has arrived so far (and at least this), so a hostile length allocates
// no more than about twice the data that is really there.
constexpr uint64_t kSmallestReadPiece = 64 * 1024;
// Zeros kept after the bytes of a counted string that arrived short: enough to complete a cut-off
// sequence (at most five trailing bytes), so the text decodes exactly as the whole zero-filled
// length would; whatever follows those zeros decodes to zero units, which end the text anyway.
constexpr uint64_t kZeroTail = 5;

template <class T>
std::unique_ptr<T[]> zeroedBuffer(uint64_t count) {
  if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(count)]());
}

bool tryResize(std::vector<uint8_t>& bytes, uint64_t size) {
  if (size > bytes.max_size()) return false;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

LARGE_INTEGER offsetOf(LONGLONG value) {
  LARGE_INTEGER offset{};
  offset.QuadPart = value;
  return offset;
}

// Decodes stored UTF-8 bytes and writes the text, up to its first zero unit, followed by one zero
// unit to the host's stream in one Write.
HRESULT deliverText(const uint8_t* bytes, uint64_t count, ISequentialStream* target) {
  if (count > kMaxStringBytes) return E_OUTOFMEMORY;
  auto units = zeroedBuffer<OLECHAR>(count + 1);  // the last unit stays zero: the terminator
  if (!units) return E_OUTOFMEMORY;
  const uint8_t* source = bytes;
  OLECHAR* decoded = units.get();
  utf8ToUtf16(&source, bytes + count, &decoded, units.get() + count);
  uint64_t length = 0;
  while (length < count && units[length] != 0) ++length;
  ULONG written = 0;
  return target->Write(units.get(), static_cast<ULONG>(2 * length + 2), &written);
}

// The counted form: a 4-byte big-endian length k, then k bytes. A length above `limit` is refused
// as soon as it is read; a Read that reports more bytes than it was asked for is a failure.
HRESULT readCountedString(const HeldStream& stream, LONGLONG& unread, ISequentialStream* target, uint64_t limit) {
  BYTE prefix[4] = {};
  ULONG delivered = 0;
  QERN_RETURN_IF_FAILED(stream.checked(stream->Read(prefix, sizeof prefix, &delivered)));
  if (delivered > sizeof prefix) return E_FAIL;
  unread -= delivered;
  if (delivered < sizeof prefix) return E_FAIL;
  const ULONG length = coding::load32(prefix);

  if (length == 0) return S_OK;
  if (length == 1) {  // the one byte is skipped unseen and the text is empty
    QERN_RETURN_IF_FAILED(stream.checked(stream->Seek(offsetOf(1), STREAM_SEEK_CUR, nullptr)));
    unread -= 1;
    static const BYTE kEmptyText[2] = {0, 0};
    ULONG written = 0;
    return stream.checked(target->Write(kEmptyText, sizeof kEmptyText, &written));
  }
  if (length > limit) return E_OUTOFMEMORY;

  uint64_t piece = kSmallestReadPiece;
  std::vector<uint8_t> bytes;
  uint64_t arrived = 0;
  while (arrived < length) {
    const ULONG ask = static_cast<ULONG>(std::min<uint64_t>(length - arrived, piece));
    if (!tryResize(bytes, arrived + ask)) return E_OUTOFMEMORY;
    ULONG got = 0;
    QERN_RETURN_IF_FAILED(stream.checked(stream->Read(bytes.data() + arrived, ask, &got)));
    if (got > ask) return E_FAIL;
    unread -= got;
    arrived += got;
    if (got < ask) break;  // the data ended; the missing bytes count as zeros
    piece = std::max(piece, arrived);
  }
  bytes.resize(static_cast<size_t>(arrived));
  if (!tryResize(bytes, arrived + std::min<uint64_t>(length - arrived, kZeroTail))) return E_OUTOFMEMORY;
  return stream.checked(deliverText(bytes.data(), bytes.size(), target));
}

// The terminated form: the bytes up to and including the first zero byte, found by a byte-by-byte
// scan and then read again in one piece. The scan stops with E_OUTOFMEMORY as soon as the string
// has grown past `limit` bytes, so a stream that never ends is not read for ever; a Read that
// reports more bytes than it was asked for is a failure.
//
// When the data ends before a zero byte, the bytes that were there are the string: the status is
// S_OK and the flag stays clear, as for a counted string that arrives short, and the stream is left
// at the end of the data with the unread count lowered by every byte consumed. The host keeps the
// text it can have, and the next read reports the end of the data as usual.
HRESULT readTerminatedString(const HeldStream& stream, LONGLONG& unread, ISequentialStream* target,
                             uint64_t limit) {
  BYTE first = 0;
  ULONG delivered = 0;
  QERN_RETURN_IF_FAILED(stream.checked(stream->Read(&first, 1, &delivered)));
  if (delivered > 1) return E_FAIL;
  unread -= delivered;
  if (delivered == 0) return E_FAIL;
  if (first == 0) return S_OK;

  uint64_t scanned = 0;
  for (;;) {
    BYTE next = 0;
    ULONG got = 0;
    QERN_RETURN_IF_FAILED(stream.checked(stream->Read(&next, 1, &got)));
    if (got > 1) return E_FAIL;
    if (got == 0) break;
    ++scanned;
    // The string takes at least the first byte and the scanned ones, whatever follows.
    if (scanned + 1 > limit) return E_OUTOFMEMORY;
    if (next == 0) break;
  }
  const uint64_t stringBytes = scanned + 1;

  QERN_RETURN_IF_FAILED(
      stream.checked(stream->Seek(offsetOf(-static_cast<LONGLONG>(stringBytes)), STREAM_SEEK_CUR, nullptr)));
  auto bytes = zeroedBuffer<uint8_t>(stringBytes);
  if (!bytes) return E_OUTOFMEMORY;
  delivered = 0;
  QERN_RETURN_IF_FAILED(stream.checked(stream->Read(bytes.get(), static_cast<ULONG>(stringBytes), &delivered)));
  if (delivered > stringBytes) return E_FAIL;
  unread += 1;
  unread -= delivered;
  return stream.checked(deliverText(bytes.get(), stringBytes, target));
}

// Strings up to this many stored bytes are decoded and encoded on the stack.
constexpr size_t kStackTextBytes = 512;

bool isContinuation(BYTE b) { return (b & 0xC0) == 0x80; }

// What deliverText makes of a terminated string's `stringBytes` bytes (its zero byte last): the units
// the lenient decoder gives, up to the first zero unit. Single bytes and well-formed two- and
// three-byte sequences decode here, by the decoder's own arithmetic; from the first other sequence on,
// the decoder takes the rest. Returns the units before the first zero unit.
size_t decodeUpToZeroUnit(const BYTE* bytes, size_t stringBytes, OLECHAR* units) {
  const BYTE* p = bytes;
  const BYTE* const textEnd = bytes + stringBytes - 1;
  OLECHAR* out = units;
  while (p < textEnd) {
    const uint32_t lead = *p;
    uint32_t value = 0;
    if (lead < 0xC0) {  // ASCII, or a stray continuation byte, which the decoder keeps as it is
      value = lead;
      p += 1;
    } else if (lead < 0xE0 && textEnd - p > 1 && isContinuation(p[1])) {
      value = ((lead << 6) + p[1]) - 0x3080u;
      p += 2;
    } else if (lead < 0xF0 && textEnd - p > 2 && isContinuation(p[1]) && isContinuation(p[2])) {
      value = ((((lead << 6) + p[1]) << 6) + p[2]) - 0xE2080u;
      p += 3;
    } else {
      break;
    }
    if (value == 0) return static_cast<size_t>(out - units);  // an overlong zero ends the text
    *out++ = static_cast<OLECHAR>(value);
  }
  if (p == textEnd) return static_cast<size_t>(out - units);  // the zero byte decodes to the zero unit

  const uint8_t* source = p;
  OLECHAR* decoded = out;
  utf8ToUtf16(&source, bytes + stringBytes, &decoded, units + stringBytes);
  size_t length = static_cast<size_t>(out - units);
  const auto count = static_cast<size_t>(decoded - units);
  while (length < count && units[length] != 0) ++length;
  return length;
}

// The common text in one pass: ASCII and well-formed sequences of two, three and four bytes,
// decoded as the lenient decoder decodes them, up to the first zero byte among the `window` bytes at
// `bytes`. Returns the bytes up to and including that zero byte, with the units in `units` and their
// count in `*length`; or 0 when something else comes first (an overlong or out-of-range sequence, a
// stray continuation byte, the last three bytes of the window), which decodeUpToZeroUnit then takes.
size_t decodeCommonText(const BYTE* bytes, size_t window, OLECHAR* units, size_t* length) {
  if (window < 4) return 0;
  const BYTE* p = bytes;
  // Every sequence starts at or before `last`, so its four bytes are there to look at.
  const BYTE* const last = bytes + window - 4;
  OLECHAR* out = units;
  while (p <= last) {
    uint32_t lead = *p;
    if (lead < 0x80) {
      if (lead == 0) {
        *length = static_cast<size_t>(out - units);
        return static_cast<size_t>(p - bytes) + 1;
      }
      // A run of ASCII, zero excluded, in a loop of its own.
      do {
        *out++ = static_cast<OLECHAR>(lead);
        lead = *++p;
      } while (lead - 1 < 0x7F && p <= last);
      continue;
    }
    const uint32_t word = coding::load32(p);
    if (lead < 0xE0) {
      if (lead < 0xC2 || (word & 0x00C00000u) != 0x00800000u) return 0;
      *out++ = static_cast<OLECHAR>(((lead & 0x1F) << 6) | ((word >> 16) & 0x3F));
      p += 2;
      // A run of two-byte sequences (Greek, Cyrillic, Hebrew...) in a loop of its own.
      while (p <= last) {
        const uint32_t pair = coding::load16(p);
        if ((pair & 0xE0C0u) != 0xC080u || pair < 0xC200u) break;
        *out++ = static_cast<OLECHAR>(((pair >> 2) & 0x7C0) | (pair & 0x3F));
        p += 2;
      }
    } else if (lead < 0xF0) {
      if ((word & 0x00C0C000u) != 0x00808000u) return 0;
      const uint32_t value = ((lead & 0x0F) << 12) | ((word >> 10) & 0xFC0) | ((word >> 8) & 0x3F);
      if (value < 0x800) return 0;
      *out++ = static_cast<OLECHAR>(value);
      p += 3;
    } else {
      if (lead > 0xF4 || (word & 0x00C0C0C0u) != 0x00808080u) return 0;
      const uint32_t value = (((lead & 0x07) << 18) | ((word >> 4) & 0x3F000) | ((word >> 2) & 0xFC0) | (word & 0x3F));
      if (value < 0x10000 || value > 0x10FFFF) return 0;
      out[0] = static_cast<OLECHAR>(0xD800 + ((value - 0x10000) >> 10));
      out[1] = static_cast<OLECHAR>(0xDC00 + ((value - 0x10000) & 0x3FF));
      out += 2;
      p += 4;
    }
  }
  return 0;
}

// A terminated string that lies whole in our own memory stream, zero byte included, delivered as
// loadBSTR delivers it through loadString: the same text (the bytes decoded up to their first zero
// unit), the same stream position and unread count, one copy (into the BSTR). False, nothing
// consumed, for a string that is cut short by the end of the data, is too long for the stack or
// whose reads are to fail. A string consumed but not copied, for want of memory, sets *outOfMemory.
[[gnu::always_inline]] inline bool loadTerminatedInPlace(ReadCursor& stream, LONGLONG& unread, BSTR* text, bool* outOfMemory) {
  size_t available = 0;
  const BYTE* bytes = stream.peek(&available);
  if (available == 0) return false;
  const size_t window = std::min(available, kStackTextBytes);
  OLECHAR units[kStackTextBytes];
  size_t length = 0;
  size_t stringBytes = decodeCommonText(bytes, window, units, &length);
  if (stringBytes == 0) {
    const auto* zero = static_cast<const BYTE*>(std::memchr(bytes, 0, window));
    if (!zero) return false;
    stringBytes = static_cast<size_t>(zero - bytes) + 1;
    length = decodeUpToZeroUnit(bytes, stringBytes, units);
  }
  // loadString reads the first byte, scans the rest one byte a Read, seeks back and reads it whole.
  if (!ReadCursor::passes(stringBytes > 1 ? 1 : 0, stringBytes > 1 ? static_cast<unsigned>(stringBytes) + 1 : 1)) {
    return false;
  }
  if (stringBytes > 1) {
    *text = SysAllocStringLen(units, static_cast<UINT>(length));
    *outOfMemory = *text == nullptr;
  }
  stream.consume(stringBytes);
  unread -= static_cast<LONGLONG>(stringBytes);
  return true;
}

// loadBSTR through the object's own loadString and a capturing sink.
[[gnu::noinline]] HRESULT loadThroughSink(ISQERN3& codec, BSTR* aVal, VARIANT_BOOL* vbIsEnd) {
  BstrCaptureStream sink;
  const HRESULT status = codec.loadString(&sink, vbIsEnd);
  *aVal = sink.detach();
  // A string read but not copied is lost data, not an empty string: the host learns of it.
  return SUCCEEDED(status) && sink.copyFailed() ? E_OUTOFMEMORY : status;
}

// Four units, each below 0x80, as their four bytes in order, from the eight bytes of their native
// little-endian form: the low byte of each unit.
inline uint32_t packAscii(uint64_t four) {
  const uint64_t pairs = four | (four >> 8);
  return static_cast<uint32_t>((pairs & 0xFFFFu) | ((pairs >> 16) & 0xFFFF0000u));
}

// encodeText from the first units it does not take eight at a time on: four at a time and singly while
// they are ASCII, then the converter.
[[gnu::noinline]] uint8_t* encodeTextRest(const OLECHAR* units, const OLECHAR* unitsEnd, uint8_t* out,
                                          uint8_t* outEnd) {
  for (; unitsEnd - units >= 4; units += 4, out += 4) {
    if ((units[0] | units[1] | units[2] | units[3]) >= 0x80) break;
    out[0] = static_cast<uint8_t>(units[0]);
    out[1] = static_cast<uint8_t>(units[1]);
    out[2] = static_cast<uint8_t>(units[2]);
    out[3] = static_cast<uint8_t>(units[3]);
  }
  while (units < unitsEnd && *units < 0x80) *out++ = static_cast<uint8_t>(*units++);
  if (units == unitsEnd) return out;
  // The rest through the converter, which moves its own cursors.
  const OLECHAR* from = units;
  uint8_t* to = out;
  utf16ToUtf8(&from, unitsEnd, &to, outEnd);
  return to;
}

// Eight units below 0x80 at `units` as their eight bytes at `out`; false, nothing written, otherwise.
inline bool encodeEightAscii(const OLECHAR* units, uint8_t* out) {
#if defined(__SSE2__)
  const __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  // Narrowing with saturation makes units from 0x100 to 0x7FFF bytes of 0xFF; the top bits of the wide
  // units' bytes show the others from 0x80 on.
  const __m128i narrow = _mm_packus_epi16(wide, wide);
  if (_mm_movemask_epi8(_mm_or_si128(wide, narrow)) != 0) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), narrow);
  return true;
#else
  uint64_t low;
  uint64_t high;
  std::memcpy(&low, units, sizeof low);
  std::memcpy(&high, units + 4, sizeof high);
  if ((low | high) & 0xFF80FF80FF80FF80u) return false;
  const uint32_t first = packAscii(low);
  const uint32_t second = packAscii(high);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + 4, &second, sizeof second);
  return true;
#endif
}

// The leading blocks of eight ASCII units of [units, unitsEnd) as their bytes at `out`, the cursors
// moved past them; true when that takes the whole text, which it does for a text of eight units or
// more that is all ASCII: the last units, short of a block, go as the last eight, of which those
// already encoded are written again as they were.
[[gnu::always_inline]] inline bool encodeAsciiBlocks(const OLECHAR*& units, const OLECHAR* unitsEnd, uint8_t*& out) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (unitsEnd - units < 8) return false;
  for (; unitsEnd - units > 8; units += 8, out += 8) {
    if (!encodeEightAscii(units, out)) return false;
  }
  const ptrdiff_t rest = unitsEnd - units;
  if (!encodeEightAscii(unitsEnd - 8, out + rest - 8)) return false;
  units = unitsEnd;
  out += rest;
  return true;
}

// The UTF-8 form of [units, unitsEnd) into `out`, which has room for three bytes a unit; returns its
// end. A leading run of ASCII encodes to itself (all of a plain text, its terminator included).
uint8_t* encodeText(const OLECHAR* units, const OLECHAR* unitsEnd, uint8_t* out, uint8_t* outEnd) {
  if (encodeAsciiBlocks(units, unitsEnd, out)) return out;
  return encodeTextRest(units, unitsEnd, out, outEnd);
}

// SysStringLen of a BSTR that is not null: the byte count a BSTR keeps just before its text, halved.
// Read in place, it makes no call out of the module.
UINT unitCountOf(BSTR text) {
  uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const BYTE*>(text) - sizeof bytes, sizeof bytes);
  return bytes / sizeof(OLECHAR);
}

}  // namespace

HRESULT STDMETHODCALLTYPE Codec::loadString(ISequentialStream* pStream, VARIANT_BOOL* vbIsEnd) {
  if (!pStream || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  // Missing string bytes are reported by status; this operation never sets the flag.
  *vbIsEnd = VARIANT_FALSE;
  const HeldStream stream(mainStream_);
  return countedStrings() ? readCountedString(stream, unreadCount_, pStream, stringLimit_)
                         : readTerminatedString(stream, unreadCount_, pStream, stringLimit_);
}

HRESULT STDMETHODCALLTYPE Codec::loadBSTR(BSTR* aVal, VARIANT_BOOL* vbIsEnd) {
  if (!aVal) return E_UNEXPECTED;
  *aVal = nullptr;
  // A terminated string lying whole in a platform memory stream is taken in place, without the
  // object's own loadString and its sink; what the host gets is the same.
  if (vbIsEnd && !countedStrings() && cursor_.bound()) {
    *vbIsEnd = VARIANT_FALSE;
    bool outOfMemory = false;
    if (loadTerminatedInPlace(cursor_, unreadCount_, aVal, &outOfMemory)) return outOfMemory ? E_OUTOFMEMORY : S_OK;
  }
  return loadThroughSink(*this, aVal, vbIsEnd);
}

HRESULT STDMETHODCALLTYPE Codec::saveBSTR(BSTR aVal) {
  if (!hasBody()) return E_UNEXPECTED;
  // All units are converted, zero units included, and the BSTR's own terminator becomes the
  // stored zero byte.
  static const OLECHAR kEmptyText[1] = {0};
  const OLECHAR* units = aVal ? aVal : kEmptyText;
  const uint64_t count = aVal ? uint64_t{unitCountOf(aVal)} : 0;
  const OLECHAR* const unitsEnd = units + count + 1;
  const uint64_t room = 3 * count + 3;
  if (room > kMaxStreamCount) return E_OUTOFMEMORY;
  // Into the tree in place when the longest encoding fits the room it has.
  if (current_.inTree && room <= static_cast<uint64_t>(sinkEnd_ - sinkAt_)) {
    BYTE* const outEnd = sinkAt_ + room;
    BYTE* out = sinkAt_;
    if (!encodeAsciiBlocks(units, unitsEnd, out)) return saveTextRestIntoTree(units, unitsEnd, out, outEnd);
    sinkAt_ = out;
    return S_OK;
  }
  return saveTextThroughScratch(units, unitsEnd, static_cast<ULONG>(room));
}

HRESULT Codec::saveTextRestIntoTree(const OLECHAR* units, const OLECHAR* unitsEnd, BYTE* out, BYTE* outEnd) {
  sinkAt_ = encodeTextRest(units, unitsEnd, out, outEnd);
  return S_OK;
}

HRESULT Codec::saveTextThroughScratch(const OLECHAR* units, const OLECHAR* unitsEnd, ULONG room) {
  uint8_t onStack[kStackTextBytes];
  std::unique_ptr<uint8_t[]> onHeap;
  if (room > sizeof onStack) {
    onHeap = zeroedBuffer<uint8_t>(room);
    if (!onHeap) return E_OUTOFMEMORY;
  }
  uint8_t* const scratch = onHeap ? onHeap.get() : onStack;
  const uint8_t* const encoded = encodeText(units, unitsEnd, scratch, scratch + room);
  return writeToBody(scratch, static_cast<ULONG>(encoded - scratch));
}

}  // namespace qern
