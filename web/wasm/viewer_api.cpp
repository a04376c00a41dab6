// The record viewer page's entry into the tool's own decoder, checker and JSON document, compiled to
// WebAssembly: one open stream at a time, every answer a JSON text.
#include <emscripten/bind.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "commands.h"
#include "decoder.h"
#include "errors.h"
#include "hex.h"
#include "input.h"
#include "json_output.h"
#include "kinds.h"
#include "schema.h"
#include "stream_reader.h"

namespace qern::web {

namespace {

using tool::Json;

struct Session {
  std::string path;
  std::string name;
  tool::Input input;
  std::unique_ptr<tool::StreamReader> reader;
};

// How records are read; kept across the files opened.
struct Reading {
  std::unique_ptr<tool::Schema> schema;
  bool nested = false;
};

std::optional<Session>& session() {
  static std::optional<Session> current;
  return current;
}

Reading& reading() {
  static Reading current;
  return current;
}

std::string failure(const std::string& message) { return Json{{"error", message}}.dump(); }

// Runs a request, turning whatever the tool throws into {"error": message}.
template <class Body>
std::string guarded(Body&& body) {
  try {
    if (!session()) return failure("no file is open");
    return body(*session());
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

tool::DecodeOptions decodeOptions() { return {reading().schema.get(), reading().nested}; }

// A record as the tool's JSON document heads it, with its mismatch and whether the schema describes
// it: what a tree row shows.
Json summary(const tool::RecordInfo& record) {
  Json out = tool::recordHeadJson(record);
  if (record.mismatch) out["mismatch"] = tool::problemJson(*record.mismatch);
  out["described"] = record.described;
  if (record.truncated) out["available"] = record.available;
  return out;
}

// A record's values one level deep as the decoder reports them: typed values with the tool's text,
// raw runs, and nested records as summaries once they have ended.
class ValueList final : public tool::RecordVisitor {
 public:
  explicit ValueList(int depth) : depth_(depth) {}

  void beginRecord(const tool::RecordInfo&, int) override {}
  void value(const tool::Value& value, int depth) override {
    if (depth != depth_ + 1) return;
    Json out{{"kind", tool::kindName(value.kind)}, {"offset", value.offset}, {"size", value.size}};
    if (!value.name.empty()) out["name"] = value.name;
    if (const auto text = tool::kindInfo(value.kind).text) out["text"] = text(value);
    values_.push_back(std::move(out));
  }
  void mismatch(const tool::Problem&, int) override {}
  void endRecord(const tool::RecordInfo& record, int depth) override {
    if (depth != depth_ + 1) return;
    const tool::Header& header = record.header;
    Json out{{"kind", tool::kindName(tool::Kind::Record)},
             {"offset", header.offset},
             {"size", header.end() - header.offset}};
    if (!record.fieldName.empty()) out["name"] = record.fieldName;
    out["record"] = summary(record);
    values_.push_back(std::move(out));
  }

  Json take() { return std::move(values_); }

 private:
  int depth_;
  Json values_ = Json::array();
};

}  // namespace

// Binds the session to the file at `path` (the page mounts it), shown under `name`.
std::string open(const std::string& path, const std::string& name) {
  try {
    Session s;
    s.path = path;
    s.name = name;
    s.input = tool::openInput(path);
    s.input.name = name;
    s.reader = std::make_unique<tool::StreamReader>(s.input.codec.get(), s.input.size);
    session() = std::move(s);
    return Json{{"size", session()->input.size}, {"name", name}}.dump();
  } catch (const std::exception& error) {
    session().reset();
    return failure(error.what());
  }
}

// Takes a schema document; an empty text drops the schema.
std::string setSchema(const std::string& text) {
  try {
    std::unique_ptr<tool::Schema> parsed;
    if (!text.empty()) parsed = std::make_unique<tool::Schema>(tool::Schema::parse(text, "the schema"));
    const size_t count = parsed ? parsed->records().size() : 0;
    reading().schema = std::move(parsed);
    return Json{{"records", count}}.dump();
  } catch (const std::exception& error) {
    return failure(error.what());
  }
}

std::string setNested(bool nested) {
  reading().nested = nested;
  return Json{{"nested", nested}}.dump();
}

// Up to `most` top-level records from `from` on, headers only: "count" of them, their summaries in
// "records" when asked, and in "marks" where each `group`-th record after the first starts; "next"
// is where the walk stands after them (null at the end of the data or at damage, which "damage"
// then describes).
std::string scan(double from, int most, bool withSummaries, int group) {
  return guarded([&](Session& s) {
    // Rows show headers only: no body is read to guess at nested records.
    tool::Decoder decoder(*s.reader, {reading().schema.get(), false});
    const uint64_t size = s.input.size;
    Json records = Json::array();
    Json out;
    uint64_t position = static_cast<uint64_t>(from);
    int count = 0;
    Json marks = Json::array();
    for (; count < most && position < size; ++count) {
      if (group > 0 && count > 0 && count % group == 0) marks.push_back(position);
      tool::RecordInfo record;
      tool::Problem problem;
      if (decoder.readHeader(position, size, false, record.header, problem) != tool::HeaderOutcome::Read) {
        out["damage"] = tool::problemJson(problem);
        position = size;
        break;
      }
      decoder.classify(record, size, 0);
      if (withSummaries || record.truncated) records.push_back(summary(record));
      if (record.truncated) {
        ++count;
        position = size;
        out["damage"] = Json{{"offset", record.header.offset}, {"damage", true}};
        break;
      }
      position = record.header.end();
    }
    out["count"] = count;
    out["marks"] = std::move(marks);
    out["records"] = std::move(records);
    out["next"] = position < size ? Json(position) : Json(nullptr);
    return out.dump();
  });
}

// The record at `offset` decoded one level deep: its values, nested records as summaries. `limit` is
// the end of its parent's body (or of the data), `depth` its nesting level.
std::string node(double offset, double limit, int depth) {
  return guarded([&](Session& s) {
    tool::Decoder decoder(*s.reader, decodeOptions());
    tool::RecordInfo record;
    tool::Problem problem;
    const auto end = static_cast<uint64_t>(limit);
    if (decoder.readHeader(static_cast<uint64_t>(offset), end, depth > 0, record.header, problem) !=
        tool::HeaderOutcome::Read) {
      return Json{{"damage", tool::problemJson(problem)}}.dump();
    }
    decoder.classify(record, end, depth);
    ValueList values(depth);
    decoder.decodeBody(record, depth, values);
    Json out = summary(record);
    out["values"] = values.take();
    return out.dump();
  });
}

// What `qern check` prints for this file, with the schema if one is loaded: its exit code and lines.
std::string check() {
  return guarded([&](Session& s) {
    std::ostringstream out;
    std::ostringstream err;
    tool::Input input = tool::openInput(s.path);
    input.name = s.name;
    const int code = tool::checkInput(input, reading().schema.get(), tool::CheckOptions{}, out, err);
    return Json{{"exitCode", code}, {"output", out.str()}, {"errors", err.str()}}.dump();
  });
}

// What `qern dump --json` prints for this file, with the schema and --nested as the view has them.
std::string dumpJson() {
  return guarded([&](Session& s) {
    std::ostringstream out;
    std::ostringstream err;
    tool::Input input = tool::openInput(s.path);
    input.name = s.name;
    tool::DumpOptions options;
    options.json = true;
    options.nested = reading().nested;
    const int code = tool::dumpInput(input, reading().schema.get(), options, out, err);
    return Json{{"exitCode", code}, {"document", out.str()}, {"errors", err.str()}}.dump();
  });
}

// `count` bytes at `offset` as hexadecimal, read through the component.
std::string bytes(double offset, double count) {
  return guarded([&](Session& s) {
    const auto at = static_cast<uint64_t>(offset);
    uint64_t n = static_cast<uint64_t>(count);
    if (at >= s.input.size) n = 0;
    else if (n > s.input.size - at) n = s.input.size - at;
    return Json{{"offset", at}, {"hex", n ? tool::hexBytes(s.reader->bytesAt(at, n), false) : ""}}.dump();
  });
}

}  // namespace qern::web

EMSCRIPTEN_BINDINGS(qern_viewer) {
  emscripten::function("open", &qern::web::open);
  emscripten::function("setSchema", &qern::web::setSchema);
  emscripten::function("setNested", &qern::web::setNested);
  emscripten::function("scan", &qern::web::scan);
  emscripten::function("node", &qern::web::node);
  emscripten::function("check", &qern::web::check);
  emscripten::function("dumpJson", &qern::web::dumpJson);
  emscripten::function("bytes", &qern::web::bytes);
}
