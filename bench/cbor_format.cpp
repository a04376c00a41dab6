// Encoding workload (a) with libcbor's encoders, each record's array encoded first and then framed as
// a byte string.
#include "cbor_format.h"

#include <cstdlib>

namespace bench {

namespace {

// Appends what `encode(at, room)` writes; libcbor's encoders return 0 when the room is too small.
template <class Encode>
void put(std::string& out, Encode encode) {
  // Only item heads and single numbers pass through here, at most nine bytes each in CBOR, so the
  // room never runs short; text is appended to the record directly.
  unsigned char room[512];
  const size_t written = encode(room, sizeof room);
  if (!written) std::abort();
  out.append(reinterpret_cast<const char*>(room), written);
}

std::string encode(const Workloads& data) {
  std::string stream;
  std::string record;
  uint8_t text[512];
  for (const SmallRecord& r : data.records) {
    const BSTR units = data.recordTexts[r.text];
    const size_t textBytes = utf16ToUtf8(units, textLength(units), text);
    // CborRecordReader::integer subtracts the same constant, so the two must change together.
    const auto day = static_cast<uint32_t>(static_cast<int32_t>(r.date) + kDateEpochDayNumber);
    record.clear();
    put(record, [](unsigned char* at, size_t room) { return cbor_encode_array_start(kValuesPerRecord, at, room); });
    put(record, [&](unsigned char* at, size_t room) { return cbor_encode_uint(r.u16, at, room); });
    put(record, [&](unsigned char* at, size_t room) {
      // CBOR stores a negative n as -1 - n, which is what ~ yields: -5 goes out as 4, and the
      // reader's own ~ turns 4 back into -5.
      return r.i32 >= 0 ? cbor_encode_uint(static_cast<uint64_t>(r.i32), at, room)
                        : cbor_encode_negint(~static_cast<uint64_t>(static_cast<int64_t>(r.i32)), at, room);
    });
    put(record, [&](unsigned char* at, size_t room) { return cbor_encode_double(r.real, at, room); });
    put(record, [&](unsigned char* at, size_t room) { return cbor_encode_uint(static_cast<uint64_t>(r.twip), at, room); });
    put(record, [&](unsigned char* at, size_t room) { return cbor_encode_string_start(textBytes, at, room); });
    record.append(reinterpret_cast<const char*>(text), textBytes);
    // The date stays last because the reader tells it from the other integers by its position
    // alone.
    put(record, [&](unsigned char* at, size_t room) { return cbor_encode_uint(day, at, room); });
    // The head carries the body's length, so it can only be written once the record is complete.
    put(stream, [&](unsigned char* at, size_t room) { return cbor_encode_bytestring_start(record.size(), at, room); });
    stream += record;
  }
  return stream;
}

}  // namespace

const std::string& cborRecords() {
  static const std::string bytes = encode(workloads());
  return bytes;
}

}  // namespace bench
