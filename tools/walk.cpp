// Walking records, collecting problems, and checking that typed bodies rebuild byte for byte.
#include "walk.h"

#include <algorithm>

#include "json_output.h"
#include "rebuild.h"

namespace qern::tool {

namespace {

bool holdsTypedValues(const RecordNode& node) {
  for (const Value& value : node.values) {
    if (value.kind != Kind::Raw) return true;
  }
  return false;
}

void collect(const RecordNode& node, WalkSummary& summary) {
  const std::vector<Value>& values = node.rebuildDiffersAt ? node.decoded : node.values;
  for (const Value& value : values) {
    if (value.kind != Kind::Record) continue;
    ++summary.nestedRecords;
    collect(*value.record, summary);
  }
  if (node.mismatch) summary.problems.push_back(*node.mismatch);
}

}  // namespace

bool WalkSummary::damaged() const {
  return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.damage; });
}

void checkRebuild(RecordNode& node, StreamReader& reader, ISQERN3* rebuilder) {
  const Header& header = node.header;
  RecordWriter writer(rebuilder, RebuildOptions{false, false});
  const std::vector<uint8_t> rebuilt = writer.recordBytes(recordJson(node, reader), "record");
  const std::vector<uint8_t> body = reader.bytesAt(header.bodyOffset(), header.bodyLength);
  const size_t rebuiltHeader =
      rebuilt.size() >= 2 ? headerLayout(static_cast<uint16_t>(rebuilt[0] << 8 | rebuilt[1])).headerLength : 0;
  const size_t rebuiltBody = rebuilt.size() > rebuiltHeader ? rebuilt.size() - rebuiltHeader : 0;
  if (rebuiltBody == body.size() && std::equal(body.begin(), body.end(), rebuilt.begin() + rebuiltHeader)) return;

  size_t same = 0;
  while (same < body.size() && same < rebuiltBody && body[same] == rebuilt[rebuiltHeader + same]) ++same;
  node.rebuildDiffersAt = header.bodyOffset() + same;
  node.decoded = std::move(node.values);
  node.values.clear();
  if (header.bodyLength) node.values.push_back(rawValue(header.bodyOffset(), header.bodyLength));
}

WalkSummary walk(StreamReader& reader, const WalkOptions& options, RecordSink& sink, ProgressBar* progress) {
  WalkSummary summary;
  Decoder decoder(reader, options.decode);
  for (uint64_t position = 0; position < reader.size();) {
    RecordNode node;
    Problem problem;
    if (decoder.readHeader(position, reader.size(), false, node.header, problem) != HeaderOutcome::Read) {
      summary.problems.push_back(problem);
      sink.damage(problem);
      break;
    }
    ++summary.records;
    const Header& header = node.header;
    if (options.readBodies || header.end() > reader.size()) {
      decoder.decodeBody(node, reader.size(), 0);
    } else if (header.bodyLength) {
      node.values.push_back(rawValue(header.bodyOffset(), header.bodyLength));
    }
    if (options.rebuilder && !node.truncated && holdsTypedValues(node)) checkRebuild(node, reader, options.rebuilder);
    collect(node, summary);
    if (node.truncated) {
      summary.problems.push_back({header.offset,
                                  "the record of type " + std::to_string(header.type) + " declares a body of " +
                                      std::to_string(header.bodyLength) + " bytes at offset " +
                                      std::to_string(header.bodyOffset()) +
                                      ", which runs past the end of the data at " + std::to_string(reader.size()) +
                                      " (" + std::to_string(header.end() - reader.size()) + " bytes missing)",
                                  true});
    }
    sink.record(node);
    if (node.truncated) break;
    position = header.end();
    if (progress) progress->update(position);
  }
  return summary;
}

}  // namespace qern::tool
