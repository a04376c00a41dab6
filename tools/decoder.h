// Decoder: reads record headers and bodies and reports them, value by value, to a RecordVisitor: by
// a schema where one describes the record, as guessed nested records where asked and the body parses
// as them, else as raw bytes. Nothing of a body is kept once it is reported.
#pragma once

#include "model.h"
#include "schema.h"
#include "stream_reader.h"

namespace qern::tool {

struct DecodeOptions {
  const Schema* schema = nullptr;
  bool guessNested = false;
};

// What a decoded record is reported as, in body order. `depth` is the indent: 0 for a record of the
// stream, one more for the values and records inside a record.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  virtual void beginRecord(const RecordInfo& record, int depth) = 0;
  // Typed values, blocks and raw runs.
  virtual void value(const Value& value, int depth) = 0;
  // Where the body stops matching its description; the rest of the body follows as one raw run.
  virtual void mismatch(const Problem& problem, int depth) = 0;
  virtual void endRecord(const RecordInfo& record, int depth) = 0;
};

enum class HeaderOutcome { Read, End, Truncated };

class Decoder {
 public:
  // Nesting deeper than this is shown raw (guesses) or reported (descriptions); it also bounds the
  // decoder's recursion.
  static constexpr int kMaxDepth = 256;
  // Larger bodies are not guessed at: a body of zeros parses as records of two bytes each.
  static constexpr uint32_t kLargestGuess = 64u << 20;

  Decoder(StreamReader& reader, DecodeOptions options) : reader_(reader), options_(options) {}

  // The header at `offset`, whose bytes must end by `limit` (the end of the data or of the parent
  // body). Truncated: the header does not fit, `problem` says why.
  HeaderOutcome readHeader(uint64_t offset, uint64_t limit, bool nested, Header& header, Problem& problem);

  // Fills in what is known of the record before its body is read: truncated, described (and its
  // name) or guessed. `limit` as for readHeader.
  void classify(RecordInfo& record, uint64_t limit, int depth);

  // Reports a classified record to `visitor`, from beginRecord to endRecord; sets its mismatch.
  void decodeBody(RecordInfo& record, int depth, RecordVisitor& visitor);

 private:
  void decodeDescribed(RecordInfo& record, const RecordDescription& description, int depth, RecordVisitor& visitor);
  bool decodeField(RecordInfo& record, const Field& field, uint64_t& cursor, int depth, RecordVisitor& visitor,
                   Problem& problem);
  bool measureField(const RecordInfo& record, const Field& field, uint64_t cursor, uint64_t& size, Problem& problem);
  bool readCompactSizes(uint64_t cursor, uint64_t end, int count, bool wide, uint64_t& total);
  bool measureString(const RecordInfo& record, uint64_t cursor, uint64_t end, uint64_t& size, std::string& why);
  bool readNested(const std::string& fieldName, uint64_t cursor, uint64_t end, int depth, RecordVisitor& visitor,
                  uint64_t& size, Problem& problem);
  bool bodyParsesAsRecords(uint64_t start, uint64_t end);
  void decodeGuessed(RecordInfo& record, int depth, RecordVisitor& visitor);

  StreamReader& reader_;
  DecodeOptions options_;
};

}  // namespace qern::tool
