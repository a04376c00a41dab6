// The dump's check that typed values rebuild their body byte for byte: each value is saved through
// the component's writers (by way of the host layer's Writer) as it is decoded, and the record they
// make is compared with the data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decoder.h"
#include "qern/qern.hpp"
#include "stream_reader.h"

namespace qern::tool {

class RebuildCheck final : public RecordVisitor {
 public:
  // Writes with `codec`; throws ComponentError when it cannot start a write.
  RebuildCheck(StreamReader& reader, ISQERN3* codec);
  ~RebuildCheck() { closeAll(); }

  void beginRecord(const RecordInfo& record, int depth) override;
  void value(const Value& value, int depth) override;
  void mismatch(const Problem&, int) override {}
  void endRecord(const RecordInfo& record, int depth) override;

  // After the record of depth 0 has ended: the first offset where the rebuilt body differs, if any.
  std::optional<uint64_t> differsAt() const { return differsAt_; }

 private:
  // Closes records a failure left open, innermost first.
  void closeAll();

  StreamReader& reader_;
  qern::Writer writer_;
  std::vector<qern::OpenRecord> open_;  // outermost first
  std::optional<uint64_t> differsAt_;
};

}  // namespace qern::tool
