// The peer libcbor on the values of workload (a): each record a byte string holding an array of its
// six values, so that records are length-prefixed as QERN's are and a walk can skip their bodies.
//
// Integers take CBOR's smallest form, the double a float 64, text a UTF-8 text string, the date a day
// number. Reading goes through cbor_stream_decode, one item per call, into callbacks.
#pragma once

#include <cbor.h>

#include <cstdint>
#include <string>

#include "sinks.h"
#include "utf.h"
#include "workloads.h"

namespace bench {

// The encoding of workload (a), made once per process.
const std::string& cborRecords();

// The body of one record: the callbacks of a record's byte string deliver into it.
struct CborBody {
  cbor_data bytes = nullptr;
  size_t size = 0;

  static void onBytes(void* c, cbor_data bytes, size_t size) {
    auto& body = *static_cast<CborBody*>(c);
    body.bytes = bytes;
    body.size = size;
  }
  static cbor_callbacks callbacks() {
    cbor_callbacks table = cbor_empty_callbacks;
    table.byte_string = onBytes;
    return table;
  }
  static inline const cbor_callbacks kTable = callbacks();
};

// What the callbacks of one record's items deliver into: the position in the record says what an
// integer means (the last one is the date).
template <class Sink>
struct CborRecordReader {
  Sink& sink;
  char16_t* units;
  size_t items = 0;
  bool ok = true;

  void integer(uint64_t v) {
    if (items == kValuesPerRecord - 1) {
      sink.real(static_cast<double>(static_cast<int32_t>(v) - kDateEpochDayNumber));
    } else {
      sink.value(static_cast<uint32_t>(v));
    }
    ++items;
  }

  static CborRecordReader& of(void* context) { return *static_cast<CborRecordReader*>(context); }
  static void onU8(void* c, uint8_t v) { of(c).integer(v); }
  static void onU16(void* c, uint16_t v) { of(c).integer(v); }
  static void onU32(void* c, uint32_t v) { of(c).integer(v); }
  static void onU64(void* c, uint64_t v) { of(c).integer(v); }
  // A negative integer n stands for -1 - n.
  static void onN8(void* c, uint8_t v) { of(c).integer(~uint64_t{v}); }
  static void onN16(void* c, uint16_t v) { of(c).integer(~uint64_t{v}); }
  static void onN32(void* c, uint32_t v) { of(c).integer(~uint64_t{v}); }
  static void onN64(void* c, uint64_t v) { of(c).integer(~v); }
  static void onDouble(void* c, double v) {
    of(c).sink.real(v);
    ++of(c).items;
  }
  static void onText(void* c, cbor_data text, size_t size) {
    CborRecordReader& r = of(c);
    r.sink.text(r.units, utf8ToUtf16(text, size, r.units));
    ++r.items;
  }
  static void onArray(void* c, size_t size) { of(c).ok &= size == kValuesPerRecord; }

  static cbor_callbacks callbacks() {
    cbor_callbacks table = cbor_empty_callbacks;
    table.uint8 = onU8;
    table.uint16 = onU16;
    table.uint32 = onU32;
    table.uint64 = onU64;
    table.negint8 = onN8;
    table.negint16 = onN16;
    table.negint32 = onN32;
    table.negint64 = onN64;
    table.float8 = onDouble;
    table.string = onText;
    table.array_start = onArray;
    return table;
  }
  static inline const cbor_callbacks kTable = callbacks();
};

// The item at [p, p + size) into `context`; returns the bytes it took, 0 on malformed input.
inline size_t cborNextItem(cbor_data p, size_t size, const cbor_callbacks& table, void* context) {
  const cbor_decoder_result result = cbor_stream_decode(p, size, &table, context);
  return result.status == CBOR_DECODER_FINISHED ? result.read : 0;
}

// The next record's body, advancing p and left past it; false on malformed input.
inline bool cborNextRecord(cbor_data& p, size_t& left, CborBody& body) {
  body.bytes = nullptr;
  const size_t taken = cborNextItem(p, left, CborBody::kTable, &body);
  if (!taken || !body.bytes) return false;
  p += taken;
  left -= taken;
  return true;
}

// Each reader returns false on malformed input; `units` has room for the longest text.
template <class Sink>
bool cborReadRecords(const std::string& bytes, Sink& sink, char16_t* units) {
  using Reader = CborRecordReader<Sink>;
  Reader reader{sink, units};
  CborBody body;
  auto p = reinterpret_cast<cbor_data>(bytes.data());
  size_t left = bytes.size();
  while (left) {
    if (!cborNextRecord(p, left, body)) return false;
    cbor_data item = body.bytes;
    size_t itemsLeft = body.size;
    reader.items = 0;
    while (itemsLeft) {
      const size_t step = cborNextItem(item, itemsLeft, Reader::kTable, &reader);
      if (!step) return false;
      item += step;
      itemsLeft -= step;
    }
    if (reader.items != kValuesPerRecord || !reader.ok) return false;
  }
  return true;
}

// Decodes each record's byte string and leaves its array unread.
template <class Sink>
bool cborWalkRecords(const std::string& bytes, Sink& sink) {
  CborBody body;
  auto p = reinterpret_cast<cbor_data>(bytes.data());
  size_t left = bytes.size();
  while (left) {
    if (!cborNextRecord(p, left, body)) return false;
    sink.value(body.size);
  }
  return true;
}

}  // namespace bench
