// Encoding workload (a) with msgpack-c's packer, each record's array packed first and then framed as a bin.
#include "msgpack_format.h"

namespace bench {

namespace {

uint8_t utf8Room[512];

std::string encode(const Workloads& data) {
  msgpack_sbuffer stream;
  msgpack_sbuffer record;
  msgpack_sbuffer_init(&stream);
  msgpack_sbuffer_init(&record);
  msgpack_packer outer;
  msgpack_packer inner;
  msgpack_packer_init(&outer, &stream, msgpack_sbuffer_write);
  msgpack_packer_init(&inner, &record, msgpack_sbuffer_write);
  for (const SmallRecord& r : data.records) {
    const BSTR text = data.recordTexts[r.text];
    const size_t textBytes = utf16ToUtf8(text, textLength(text), utf8Room);
    msgpack_sbuffer_clear(&record);
    msgpack_pack_array(&inner, kValuesPerRecord);
    msgpack_pack_uint16(&inner, r.u16);
    msgpack_pack_int32(&inner, r.i32);
    msgpack_pack_double(&inner, r.real);
    msgpack_pack_uint32(&inner, static_cast<uint32_t>(r.twip));
    msgpack_pack_str(&inner, textBytes);
    msgpack_pack_str_body(&inner, utf8Room, textBytes);
    msgpack_pack_uint32(&inner, static_cast<uint32_t>(static_cast<int32_t>(r.date) + kDateEpochDayNumber));
    msgpack_pack_bin(&outer, record.size);
    msgpack_pack_bin_body(&outer, record.data, record.size);
  }
  std::string bytes(stream.data, stream.size);
  msgpack_sbuffer_destroy(&record);
  msgpack_sbuffer_destroy(&stream);
  return bytes;
}

}  // namespace

const std::string& msgpackRecords() {
  static const std::string bytes = encode(workloads());
  return bytes;
}

}  // namespace bench
