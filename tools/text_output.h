// The text form of a dump: one row per record, value, raw run or problem, each with its offset.
//
//     offset hdr       size  item
//          0   3          9  record 12                     00 07 40 0d 04 61 62 63 00    ..@..abc.
//          3              2    ushort id = 7
// `hdr` is a record's header length, `size` its body length or a value's bytes; nested records and
// a record's values are indented under it.
#pragma once

#include <ostream>

#include "model.h"
#include "stream_reader.h"

namespace qern::tool {

class TextPrinter {
 public:
  // `allBytes`: every byte of raw runs, 16 to a row, instead of a one-row preview.
  TextPrinter(std::ostream& out, StreamReader& reader, bool allBytes)
      : out_(out), reader_(reader), allBytes_(allBytes) {}

  void heading();
  void record(const RecordNode& node, int depth = 0);
  void problem(const Problem& problem, int depth = 0);

 private:
  void row(uint64_t offset, const std::string& hdr, const std::string& size, int depth, const std::string& item,
           const std::string& preview = {});
  void value(const Value& value, int depth);
  // A row with the first bytes at `dataOffset` as its preview, then, with allBytes, rows for the rest.
  void byteRows(uint64_t offset, const std::string& hdr, const std::string& size, int depth, const std::string& item,
                uint64_t dataOffset, uint64_t count);

  std::ostream& out_;
  StreamReader& reader_;
  bool allBytes_;
};

// The text of a typed value, as in `ushort id = 7` after the "=".
std::string valueText(const Value& value);

}  // namespace qern::tool
