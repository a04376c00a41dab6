// Walking records: the decoder's reports go to the sink, to the summary and, for typed bodies, to the
// check that they rebuild byte for byte.
#include "walk.h"

#include "rebuild_check.h"

namespace qern::tool {

namespace {

// Counts nested records and hands each record's mismatch on once the record has ended, so problems
// come in stream order with those of nested records first.
class Summarizer final : public RecordVisitor {
 public:
  Summarizer(WalkSummary& summary, RecordSink& sink) : summary_(summary), sink_(sink) {}

  void beginRecord(const RecordInfo&, int depth) override {
    if (depth > 0) ++summary_.nestedRecords;
  }
  void value(const Value&, int) override {}
  void mismatch(const Problem&, int) override {}
  void endRecord(const RecordInfo& record, int) override {
    if (record.mismatch) report(*record.mismatch);
  }

  void report(const Problem& problem) {
    ++summary_.problems;
    if (problem.damage) {
      summary_.damaged = true;
    } else {
      ++summary_.mismatches;
    }
    sink_.problem(problem);
  }

 private:
  WalkSummary& summary_;
  RecordSink& sink_;
};

// Every report to each of its visitors in turn.
class Tee final : public RecordVisitor {
 public:
  Tee(RecordVisitor& first, RecordVisitor& second, RecordVisitor* third) : visitors_{&first, &second, third} {}

  void beginRecord(const RecordInfo& record, int depth) override {
    each([&](RecordVisitor& v) { v.beginRecord(record, depth); });
  }
  void value(const Value& value, int depth) override {
    each([&](RecordVisitor& v) { v.value(value, depth); });
  }
  void mismatch(const Problem& problem, int depth) override {
    each([&](RecordVisitor& v) { v.mismatch(problem, depth); });
  }
  void endRecord(const RecordInfo& record, int depth) override {
    each([&](RecordVisitor& v) { v.endRecord(record, depth); });
  }

 private:
  template <class Report>
  void each(Report&& report) {
    for (RecordVisitor* visitor : visitors_) {
      if (visitor) report(*visitor);
    }
  }

  RecordVisitor* visitors_[3];
};

Problem truncation(const Header& header, uint64_t size) {
  return {header.offset,
          "the record of type " + std::to_string(header.type) + " declares a body of " +
              std::to_string(header.bodyLength) + " bytes at offset " + std::to_string(header.bodyOffset()) +
              ", which runs past the end of the data at " + std::to_string(size) + " (" +
              std::to_string(header.end() - size) + " bytes missing)",
          true};
}

}  // namespace

WalkSummary walk(StreamReader& reader, const WalkOptions& options, RecordSink& sink, ProgressBar* progress) {
  WalkSummary summary;
  Summarizer summarizer(summary, sink);
  Decoder decoder(reader, options.decode);
  std::optional<RebuildCheck> rebuild;
  if (options.rebuilder) rebuild.emplace(reader, options.rebuilder);

  for (uint64_t position = 0; position < reader.size();) {
    RecordInfo record;
    Problem problem;
    if (decoder.readHeader(position, reader.size(), false, record.header, problem) != HeaderOutcome::Read) {
      sink.damage(problem);
      summarizer.report(problem);
      break;
    }
    ++summary.records;
    decoder.classify(record, reader.size(), 0);
    const bool typed = rebuild && !record.truncated && (record.described || record.guessed);

    RebuildCheck* alongside = nullptr;
    if (typed && sink.wantsVerdictFirst()) {
      RecordInfo first = record;
      decoder.decodeBody(first, 0, *rebuild);
      sink.verdict(rebuild->differsAt(), first.mismatch);
    } else if (typed) {
      alongside = &*rebuild;
    }
    Tee both(sink, summarizer, alongside);
    decoder.decodeBody(record, 0, both);
    if (alongside && alongside->differsAt()) sink.rebuildDiffers(record, *alongside->differsAt());

    const Header& header = record.header;
    if (record.truncated) {
      summarizer.report(truncation(header, reader.size()));
      break;
    }
    position = header.end();
    if (progress) progress->update(position);
  }
  return summary;
}

}  // namespace qern::tool
