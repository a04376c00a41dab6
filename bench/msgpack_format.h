// The peer msgpack-c on the values of workload (a): each record a bin holding an array of its six
// values, so that records are length-prefixed as QERN's are and a walk can skip their bodies.
//
// Integers take msgpack's smallest form, the double is a float 64, text a UTF-8 str, the date a day
// number.
#pragma once

#include <msgpack.h>

#include <cstdint>
#include <string>

#include "sinks.h"
#include "utf.h"
#include "workloads.h"

namespace bench {

// The encoding of workload (a), made once per process.
const std::string& msgpackRecords();

// A zone the readers clear and reuse for every record's array.
class MsgpackZone {
 public:
  MsgpackZone() { msgpack_zone_init(&zone_, 2048); }
  MsgpackZone(const MsgpackZone&) = delete;
  MsgpackZone& operator=(const MsgpackZone&) = delete;
  ~MsgpackZone() { msgpack_zone_destroy(&zone_); }
  msgpack_zone* get() { return &zone_; }

 private:
  msgpack_zone zone_;
};

inline bool msgpackNextRecord(const std::string& bytes, size_t& offset, msgpack_zone* zone, msgpack_object& bin) {
  return msgpack_unpack(bytes.data(), bytes.size(), &offset, zone, &bin) > 0 && bin.type == MSGPACK_OBJECT_BIN;
}

// Each reader returns false on malformed input; `units` has room for the longest text.
template <class Sink>
bool msgpackReadRecords(const std::string& bytes, Sink& sink, char16_t* units, MsgpackZone& zone) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    msgpack_object bin;
    msgpack_object record;
    size_t inner = 0;
    msgpack_zone_clear(zone.get());
    if (!msgpackNextRecord(bytes, offset, zone.get(), bin) ||
        msgpack_unpack(bin.via.bin.ptr, bin.via.bin.size, &inner, zone.get(), &record) != MSGPACK_UNPACK_SUCCESS ||
        record.type != MSGPACK_OBJECT_ARRAY || record.via.array.size != kValuesPerRecord) {
      return false;
    }
    const msgpack_object* v = record.via.array.ptr;
    const bool typed = v[0].type == MSGPACK_OBJECT_POSITIVE_INTEGER &&
                       (v[1].type == MSGPACK_OBJECT_POSITIVE_INTEGER || v[1].type == MSGPACK_OBJECT_NEGATIVE_INTEGER) &&
                       v[2].type == MSGPACK_OBJECT_FLOAT64 && v[3].type == MSGPACK_OBJECT_POSITIVE_INTEGER &&
                       v[4].type == MSGPACK_OBJECT_STR && v[5].type == MSGPACK_OBJECT_POSITIVE_INTEGER;
    if (!typed) return false;
    sink.value(v[0].via.u64);
    sink.value(static_cast<uint32_t>(v[1].via.i64));
    sink.real(v[2].via.f64);
    sink.value(static_cast<uint32_t>(v[3].via.u64));
    sink.text(units, utf8ToUtf16(reinterpret_cast<const uint8_t*>(v[4].via.str.ptr), v[4].via.str.size, units));
    sink.real(static_cast<double>(static_cast<int32_t>(v[5].via.u64) - kDateEpochDayNumber));
  }
  return true;
}

// Unpacks each record's bin and leaves its array unread.
template <class Sink>
bool msgpackWalkRecords(const std::string& bytes, Sink& sink, MsgpackZone& zone) {
  size_t offset = 0;
  while (offset < bytes.size()) {
    msgpack_object bin;
    if (!msgpackNextRecord(bytes, offset, zone.get(), bin)) return false;
    sink.value(bin.via.bin.size);
  }
  return true;
}

}  // namespace bench
