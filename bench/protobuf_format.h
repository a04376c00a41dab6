// The peer: the same values through protobuf's coded streams, with hand-written tags.
//
// Each QERN record is a length-delimited field 1 of the stream, its values the fields of a sub-message:
// fixed-width integers as fixed32, compact forms as varints, doubles as fixed64, text as UTF-8 bytes,
// dates as a fixed32 day number, nested records as length-delimited sub-messages.
#pragma once

#include <google/protobuf/io/coded_stream.h>

#include <bit>
#include <cstdint>
#include <string>

#include "mixed_headers.h"
#include "sinks.h"
#include "utf.h"
#include "workloads.h"

namespace bench {

namespace tag {
inline constexpr uint32_t kRecord = 0x0A;  // field 1, length-delimited
inline constexpr uint32_t kU16 = 0x0D;     // field 1, fixed32
inline constexpr uint32_t kI32 = 0x15;     // field 2, fixed32
inline constexpr uint32_t kReal = 0x19;    // field 3, fixed64
inline constexpr uint32_t kTwip = 0x20;    // field 4, varint
inline constexpr uint32_t kText = 0x2A;    // field 5, length-delimited
inline constexpr uint32_t kDate = 0x35;    // field 6, fixed32
inline constexpr uint32_t kLevelValue = 0x0D;  // field 1, fixed32
inline constexpr uint32_t kLevelChild = 0x12;  // field 2, length-delimited
inline constexpr uint32_t kTextItem = 0x0A;    // field 1, length-delimited
}  // namespace tag

// The longest UTF-8 form of any text of the workloads, with room to spare.
inline constexpr size_t kMaxTextBytes = 512;

// Each writer replaces the contents of `out`, writing into the capacity it already has.
void protobufWriteRecords(const Workloads& data, std::string& out);
// `chains` chains of sub-messages nested `depth` deep, one fixed32 in each.
void protobufWriteNested(std::string& out, size_t depth = kNestingDepth, size_t chains = kChainCount);
void protobufWriteBlocks(const Workloads& data, std::string& out);
void protobufWriteTexts(const Workloads& data, std::string& out);

// The encodings the readers work on, made by the writers above once per process.
struct ProtobufStreams {
  std::string records;
  std::string blocks;
  std::string texts;
};
const ProtobufStreams& protobufStreams();
// The bodies of mixedHeaders(order), each as a length-delimited field 1, built on first use.
const std::string& protobufMixedHeaders(Widths order);

using google::protobuf::io::CodedInputStream;

inline CodedInputStream::Limit enterMessage(CodedInputStream& in, bool& ok) {
  uint32_t length = 0;
  ok = in.ReadVarint32(&length);
  return in.PushLimit(static_cast<int>(length));
}

// Each reader returns false on malformed input; `units` has room for the longest text, which the
// reader decodes into and hands to the sink.
template <class Sink>
bool protobufReadRecords(const std::string& bytes, Sink& sink, char16_t* units) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  std::string text;
  while (const uint32_t outer = in.ReadTag()) {
    bool ok = outer == tag::kRecord;
    const auto limit = enterMessage(in, ok);
    while (const uint32_t t = in.ReadTag()) {
      uint32_t v32 = 0;
      uint64_t v64 = 0;
      switch (t) {
        case tag::kU16:
        case tag::kI32:
          ok &= in.ReadLittleEndian32(&v32);
          sink.value(v32);
          break;
        case tag::kReal:
          ok &= in.ReadLittleEndian64(&v64);
          sink.real(std::bit_cast<double>(v64));
          break;
        case tag::kTwip:
          ok &= in.ReadVarint32(&v32);
          sink.value(v32);
          break;
        case tag::kText:
          ok &= in.ReadVarint32(&v32) && in.ReadString(&text, static_cast<int>(v32));
          sink.text(units, utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), units));
          break;
        case tag::kDate:
          ok &= in.ReadLittleEndian32(&v32);
          sink.real(static_cast<double>(static_cast<int32_t>(v32) - kDateEpochDayNumber));
          break;
        default:
          return false;
      }
    }
    in.PopLimit(limit);
    if (!ok) return false;
  }
  return in.ConsumedEntireMessage();
}

// Skips every length-delimited record without looking into it.
template <class Sink>
bool protobufWalkRecords(const std::string& bytes, Sink& sink) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  while (const uint32_t outer = in.ReadTag()) {
    uint32_t length = 0;
    if (outer != tag::kRecord || !in.ReadVarint32(&length) || !in.Skip(static_cast<int>(length))) return false;
    sink.value(length);
  }
  return true;
}

template <class Sink>
bool protobufReadBlocks(const std::string& bytes, Sink& sink, uint8_t* buffer) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  in.SetTotalBytesLimit(INT32_MAX);
  while (const uint32_t outer = in.ReadTag()) {
    uint32_t length = 0;
    if (outer != tag::kRecord || !in.ReadVarint32(&length) || !in.ReadRaw(buffer, static_cast<int>(length))) {
      return false;
    }
    sink.value(buffer[0] + buffer[length - 1]);
  }
  return true;
}

template <class Sink>
bool protobufReadTexts(const std::string& bytes, Sink& sink, char16_t* units) {
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  std::string text;
  while (const uint32_t outer = in.ReadTag()) {
    bool ok = outer == tag::kRecord;
    const auto limit = enterMessage(in, ok);
    while (const uint32_t t = in.ReadTag()) {
      uint32_t length = 0;
      ok &= t == tag::kTextItem && in.ReadVarint32(&length) && in.ReadString(&text, static_cast<int>(length));
      if (!ok) return false;
      sink.text(units, utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), text.size(), units));
    }
    in.PopLimit(limit);
    if (!ok) return false;
  }
  return true;
}

}  // namespace bench
