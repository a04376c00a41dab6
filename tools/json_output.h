// The JSON form of records and values: what `dump --json` prints and `build` reads back, written as
// the walk reports it so no record is ever held whole.
//
// A record: {"offset", "headerLength", "bodyLength", "type", "schema", "header" (its bytes in hex),
// "name", "flags", "nonCanonical" (why the writers cannot produce its header), "guess", "truncated",
// "values", "mismatch", "decoded", "note"}; build uses "type", "schema" and "values" and heeds
// "nonCanonical", "truncated" and "decoded". A value is an object with one kind key, {"ushort": 7},
// plus "offset", "size" and "name", which build ignores; {"record": {...}} nests a record.
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "json_type.h"
#include "problem_report.h"
#include "text_spool.h"
#include "walk.h"

namespace qern::tool {

Json problemJson(const Problem& problem);
// A record's members up to its values, "offset" to "truncated": what the document says of it before
// its body.
Json recordHeadJson(const RecordInfo& record);

// One document: a heading, the records one to a line, then the problems found and whether the data
// was whole.
class JsonPrinter final : public RecordSink {
 public:
  JsonPrinter(std::ostream& out, StreamReader& reader, const std::string& source, uint64_t size);

  void beginRecord(const RecordInfo& record, int depth) override;
  void value(const Value& value, int depth) override;
  void mismatch(const Problem& problem, int depth) override;
  void endRecord(const RecordInfo& record, int depth) override;
  void problem(const Problem& problem) override;
  bool wantsVerdictFirst() const override { return true; }
  void verdict(std::optional<uint64_t> differsAt, const std::optional<Problem>& mismatch) override;

  // Closes the document.
  void finish(bool complete);
  // After the walk, on `err` (problem_report.h).
  void report(std::ostream& err) { report_.write(err); }

 private:
  void separate();
  void recordHead(const RecordInfo& record);
  void hexString(uint64_t offset, uint64_t count);

  std::ostream& out_;
  StreamReader& reader_;
  bool firstRecord_ = true;
  std::vector<bool> firstValue_;                 // per open record: no value written in its list yet
  std::vector<std::optional<Problem>> pending_;  // per open record: its mismatch, written after its values
  std::optional<uint64_t> differsAt_;            // the next top-level record's values do not rebuild its body
  std::optional<Problem> topMismatch_;
  TextSpool problems_;
  ProblemReport report_;
};

}  // namespace qern::tool
