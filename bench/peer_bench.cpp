// The peers msgpack-c and libcbor on workload (a): reading every value, and walking the records.
#include "cases.h"
#include "cbor_format.h"
#include "msgpack_format.h"

namespace bench {

void registerMsgpackCases() {
  const std::string& bytes = msgpackRecords();
  addStringReadCases("a_records", "msgpack", kRecordValues, bytes.size(),
                     [&bytes, units = unitRoom(), zone = std::make_shared<MsgpackZone>()](auto& sink) {
                       return msgpackReadRecords(bytes, sink, units.get(), *zone);
                     });
  addCase("b_headers/walk/msgpack", [&bytes](benchmark::State& s) {
    MsgpackZone zone;
    readPeer(s, Strings::reused, kHeaderValues, bytes.size(),
             [&](auto& sink) { return msgpackWalkRecords(bytes, sink, zone); });
  });
}

void registerCborCases() {
  const std::string& bytes = cborRecords();
  addStringReadCases("a_records", "cbor", kRecordValues, bytes.size(), [&bytes, units = unitRoom()](auto& sink) {
    return cborReadRecords(bytes, sink, units.get());
  });
  addCase("b_headers/walk/cbor", [&bytes](benchmark::State& s) {
    readPeer(s, Strings::reused, kHeaderValues, bytes.size(),
             [&](auto& sink) { return cborWalkRecords(bytes, sink); });
  });
}

}  // namespace bench
