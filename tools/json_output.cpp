// Records and values as JSON text, member by member in the order the document form gives.
#include "json_output.h"

#include <algorithm>
#include <string>

#include "hex.h"
#include "output_file.h"

namespace qern::tool {

namespace {

constexpr uint64_t kHexChunk = 1u << 20;

}  // namespace

Json problemJson(const Problem& problem) {
  Json out{{"offset", problem.offset}, {"message", problem.message}, {"damage", problem.damage}};
  if (!problem.context.empty()) out["context"] = problem.context;
  return out;
}

JsonPrinter::JsonPrinter(std::ostream& out, StreamReader& reader, const std::string& source, uint64_t size)
    : out_(out), reader_(reader) {
  // A file name need not be UTF-8; JSON text must be.
  out_ << "{\"format\":\"qern-records\",\"version\":1,\"source\":"
       << Json(source).dump(-1, ' ', false, Json::error_handler_t::replace) << ",\"size\":" << size << ",\"records\":[";
}

void JsonPrinter::separate() {
  if (!firstValue_.back()) out_ << ',';
  firstValue_.back() = false;
}

void JsonPrinter::hexString(uint64_t offset, uint64_t count) {
  out_ << '"';
  for (uint64_t done = 0; done < count;) {
    const std::vector<uint8_t> bytes = reader_.bytesAt(offset + done, std::min(kHexChunk, count - done));
    out_ << hexBytes(bytes, false);
    done += bytes.size();
  }
  out_ << '"';
}

Json recordHeadJson(const RecordInfo& record) {
  const Header& header = record.header;
  Json out{{"offset", header.offset},         {"headerLength", header.headerLength},
           {"bodyLength", header.bodyLength}, {"type", header.type},
           {"schema", header.schema},         {"header", hexBytes(header.bytes, false)}};
  if (!record.name.empty()) out["name"] = record.name;
  const std::vector<std::string> flags = headerFlags(header.layout);
  if (!flags.empty()) out["flags"] = flags;
  if (!header.differences.empty()) out["nonCanonical"] = header.differences;
  if (record.guessed) out["guess"] = true;
  if (record.truncated) out["truncated"] = true;
  return out;
}

void JsonPrinter::recordHead(const RecordInfo& record) {
  // The head's object left open for the values.
  std::string head = recordHeadJson(record).dump();
  head.pop_back();
  out_ << head << ",\"values\":[";
}

void JsonPrinter::verdict(std::optional<uint64_t> differsAt, const std::optional<Problem>& mismatch) {
  differsAt_ = differsAt;
  topMismatch_ = mismatch;
}

void JsonPrinter::beginRecord(const RecordInfo& record, int depth) {
  if (depth == 0) {
    out_ << (firstRecord_ ? "\n" : ",\n");
    firstRecord_ = false;
  } else {
    separate();
    out_ << "{\"record\":";
  }
  recordHead(record);
  firstValue_.push_back(true);
  pending_.emplace_back();
  if (depth == 0 && differsAt_) {
    // The body stays raw; what was read follows as "decoded".
    const Header& header = record.header;
    if (header.bodyLength) {
      out_ << "{\"raw\":";
      hexString(header.bodyOffset(), header.bodyLength);
      out_ << ",\"offset\":" << header.bodyOffset() << ",\"size\":" << header.bodyLength << '}';
    }
    out_ << ']';
    if (topMismatch_) out_ << ",\"mismatch\":" << problemJson(*topMismatch_).dump();
    out_ << ",\"decoded\":[";
  }
}

void JsonPrinter::value(const Value& v, int) {
  separate();
  out_ << "{\"" << kindName(v.kind) << "\":";
  if (v.kind == Kind::Raw || v.kind == Kind::Block) {
    hexString(v.offset, v.size);
  } else {
    out_ << kindInfo(v.kind).json(v).dump();
  }
  out_ << ",\"offset\":" << v.offset << ",\"size\":" << v.size;
  if (!v.name.empty()) out_ << ",\"name\":" << Json(v.name).dump();
  out_ << '}';
}

void JsonPrinter::mismatch(const Problem& problem, int depth) {
  if (depth == 1 && differsAt_) return;
  pending_.back() = problem;
}

void JsonPrinter::endRecord(const RecordInfo& record, int depth) {
  out_ << ']';
  if (pending_.back()) out_ << ",\"mismatch\":" << problemJson(*pending_.back()).dump();
  if (depth == 0 && differsAt_) {
    out_ << ",\"note\":"
         << Json("the decoded values do not rebuild this body byte for byte (first difference at offset " +
                 std::to_string(*differsAt_) + "), so \"values\" keeps the body raw")
                .dump();
  }
  out_ << '}';
  if (depth > 0 && !record.fieldName.empty()) out_ << ",\"name\":" << Json(record.fieldName).dump();
  if (depth > 0) out_ << '}';
  firstValue_.pop_back();
  pending_.pop_back();
  if (depth == 0) {
    differsAt_.reset();
    topMismatch_.reset();
    requireWritten(out_);
  }
}

void JsonPrinter::problem(const Problem& problem) {
  problems_.append((problems_.empty() ? "" : ",") + problemJson(problem).dump());
  report_.add(problem);
}

void JsonPrinter::finish(bool complete) {
  out_ << "\n],\"problems\":[";
  problems_.copyTo(out_);
  out_ << "],\"complete\":" << (complete ? "true" : "false") << "}\n";
}

}  // namespace qern::tool
