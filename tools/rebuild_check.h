// The dump's check that typed values rebuild their body byte for byte: each value is saved through
// the component's writers as it is decoded, and the record they make is compared with the data.
#pragma once

#include <cstdint>
#include <optional>

#include "decoder.h"
#include "stream_reader.h"

namespace qern::tool {

class RebuildCheck final : public RecordVisitor {
 public:
  RebuildCheck(StreamReader& reader, ISQERN3* codec) : reader_(reader), codec_(codec) {}

  void beginRecord(const RecordInfo& record, int depth) override;
  void value(const Value& value, int depth) override;
  void mismatch(const Problem&, int) override {}
  void endRecord(const RecordInfo& record, int depth) override;

  // After the record of depth 0 has ended: the first offset where the rebuilt body differs, if any.
  std::optional<uint64_t> differsAt() const { return differsAt_; }

 private:
  StreamReader& reader_;
  ISQERN3* codec_;
  std::optional<uint64_t> differsAt_;
};

}  // namespace qern::tool
