// Decoder: reads record headers and bodies into RecordNodes, by a schema where one describes the
// record, as guessed nested records where asked and the body parses as them, else as raw bytes.
#pragma once

#include "model.h"
#include "schema.h"
#include "stream_reader.h"

namespace qern::tool {

struct DecodeOptions {
  const Schema* schema = nullptr;
  bool guessNested = false;
};

enum class HeaderOutcome { Read, End, Truncated };

class Decoder {
 public:
  // Nesting deeper than this is shown raw (guesses) or reported (descriptions).
  static constexpr int kMaxDepth = 256;
  // Larger bodies are not guessed at: a body of zeros parses as records of two bytes each.
  static constexpr uint32_t kLargestGuess = 64u << 20;

  Decoder(StreamReader& reader, DecodeOptions options) : reader_(reader), options_(options) {}

  // The header at `offset`, whose bytes must end by `limit` (the end of the data or of the parent
  // body). Truncated: the header does not fit, `problem` says why.
  HeaderOutcome readHeader(uint64_t offset, uint64_t limit, bool nested, Header& header, Problem& problem);

  // Fills the node's body: values, truncation, mismatch. `limit` as for readHeader.
  void decodeBody(RecordNode& node, uint64_t limit, int depth);

 private:
  void decodeDescribed(RecordNode& node, const RecordDescription& description, int depth);
  bool decodeField(RecordNode& node, const Field& field, uint64_t& cursor, int depth, Problem& problem);
  bool readCompactSizes(uint64_t cursor, uint64_t end, int count, bool wide, uint64_t& total);
  bool measureString(const RecordNode& node, uint64_t cursor, uint64_t end, uint64_t& size, std::string& why);
  bool readNested(uint64_t cursor, uint64_t end, int depth, Value& value, Problem& problem);
  bool bodyParsesAsRecords(uint64_t start, uint64_t end);
  void decodeGuessed(RecordNode& node, int depth);

  StreamReader& reader_;
  DecodeOptions options_;
};

// A value covering `size` raw bytes at `offset`.
Value rawValue(uint64_t offset, uint64_t size);

}  // namespace qern::tool
