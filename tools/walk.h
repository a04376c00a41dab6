// The walk over a whole stream: record by record from the start, each decoded, checked and reported
// to a sink as it is read, until the data ends or is found damaged.
#pragma once

#include <cstdint>
#include <optional>

#include "decoder.h"
#include "model.h"
#include "progress.h"
#include "stream_reader.h"

namespace qern::tool {

// What a command does with the records and problems of a walk.
class RecordSink : public RecordVisitor {
 public:
  // Every problem, damage and mismatches, in stream order, once the record it belongs to has ended.
  virtual void problem(const Problem& problem) = 0;
  // The data ends inside a header: nothing more can be read (before its problem()).
  virtual void damage(const Problem& /*problem*/) {}
  // The typed values of the record just ended do not rebuild its body; `at` is the first differing offset.
  virtual void rebuildDiffers(const RecordInfo& /*record*/, uint64_t /*at*/) {}
  // Whether the sink must know, before a typed record is reported, whether its values rebuild its
  // body (JSON keeps such a body raw ahead of the values); the walk then reads the record twice.
  virtual bool wantsVerdictFirst() const { return false; }
  // Before such a record: whether its values rebuild its body, and its own mismatch.
  virtual void verdict(std::optional<uint64_t> /*differsAt*/, const std::optional<Problem>& /*mismatch*/) {}
};

struct WalkOptions {
  DecodeOptions decode;
  // A component to rebuild typed bodies with, to find those the writers would not reproduce; none: no check.
  ISQERN3* rebuilder = nullptr;
};

struct WalkSummary {
  uint64_t records = 0;  // top-level records
  uint64_t nestedRecords = 0;
  uint64_t problems = 0;
  uint64_t mismatches = 0;
  bool damaged = false;
};

WalkSummary walk(StreamReader& reader, const WalkOptions& options, RecordSink& sink, ProgressBar* progress);

}  // namespace qern::tool
