// The walk over a whole stream: record by record from the start, each decoded, checked and handed
// to a sink, until the data ends or is found damaged.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder.h"
#include "model.h"
#include "progress.h"
#include "stream_reader.h"

namespace qern::tool {

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(const RecordNode& node) = 0;
  // The data ends inside a header: nothing more can be read.
  virtual void damage(const Problem& problem) = 0;
};

struct WalkOptions {
  DecodeOptions decode;
  bool readBodies = true;  // off: headers only, bodies left unread (check without a schema)
  // A component to rebuild typed bodies with, to find those the writers would not reproduce; none: no check.
  ISQERN3* rebuilder = nullptr;
};

struct WalkSummary {
  uint64_t records = 0;  // top-level records
  uint64_t nestedRecords = 0;
  std::vector<Problem> problems;  // every problem, damage and mismatches, in stream order
  bool damaged() const;
};

WalkSummary walk(StreamReader& reader, const WalkOptions& options, RecordSink& sink, ProgressBar* progress);

// Compares what the node's values rebuild to with its body; on a difference keeps the body raw and the
// values in `decoded` (model.h).
void checkRebuild(RecordNode& node, StreamReader& reader, ISQERN3* rebuilder);

}  // namespace qern::tool
