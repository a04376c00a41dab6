// The text form of a dump: one row per record, value, raw run or problem, each with its offset,
// printed as the walk reports them.
//
//     offset hdr       size  item
//          0   3          9  record 12                     00 07 40 0d 04 61 62 63 00    ..@..abc.
//          3              2    ushort id = 7
// `hdr` is a record's header length, `size` its body length or a value's bytes; nested records and
// a record's values are indented under it.
#pragma once

#include <ostream>

#include "problem_report.h"
#include "walk.h"

namespace qern::tool {

class TextPrinter final : public RecordSink {
 public:
  // `allBytes`: every byte of raw runs, 16 to a row, instead of a one-row preview.
  TextPrinter(std::ostream& out, StreamReader& reader, bool allBytes)
      : out_(out), reader_(reader), allBytes_(allBytes) {}

  void heading();

  void beginRecord(const RecordInfo& record, int depth) override;
  void value(const Value& value, int depth) override;
  void mismatch(const Problem& problem, int depth) override { problemRow(problem, depth); }
  void endRecord(const RecordInfo& record, int depth) override;
  void problem(const Problem& problem) override;
  void damage(const Problem& problem) override { problemRow(problem, 0); }
  void rebuildDiffers(const RecordInfo& record, uint64_t at) override;

  // After the walk, on `err` (problem_report.h).
  void report(std::ostream& err) { report_.write(err); }

 private:
  void problemRow(const Problem& problem, int depth);
  void row(uint64_t offset, const std::string& hdr, const std::string& size, int depth, const std::string& item,
           const std::string& preview = {});
  // A row with the first bytes at `dataOffset` as its preview, then, with allBytes, rows for the rest.
  void byteRows(uint64_t offset, const std::string& hdr, const std::string& size, int depth, const std::string& item,
                uint64_t dataOffset, uint64_t count);

  std::ostream& out_;
  StreamReader& reader_;
  bool allBytes_;
  bool bodyShown_ = false;  // the record row just printed previews the whole body
  ProblemReport report_;
};

}  // namespace qern::tool
