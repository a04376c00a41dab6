// qern dump: every record with its offsets and sizes, as text or JSON.
#include <algorithm>
#include <memory>

#include "commands.h"
#include "component.h"
#include "errors.h"
#include "output_file.h"
#include "text_output.h"
#include "walk.h"

namespace qern::tool {

namespace {

class TextSink final : public RecordSink {
 public:
  TextSink(std::ostream& out, StreamReader& reader, bool allBytes) : out_(out), printer_(out, reader, allBytes) {
    printer_.heading();
  }
  void record(const RecordNode& node) override {
    printer_.record(node);
    requireWritten(out_);
  }
  void damage(const Problem& problem) override { printer_.problem(problem); }

 private:
  std::ostream& out_;
  TextPrinter printer_;
};

// One document, written as the walk goes so a large stream never has to be held: the records one
// to a line, then the problems found.
class JsonSink final : public RecordSink {
 public:
  JsonSink(std::ostream& out, StreamReader& reader, const Input& input) : out_(out), reader_(reader) {
    // A file name need not be UTF-8; JSON text must be.
    out_ << "{\"format\":\"qern-records\",\"version\":1,\"source\":"
         << Json(input.name).dump(-1, ' ', false, Json::error_handler_t::replace) << ",\"size\":" << input.size
         << ",\"records\":[";
  }
  void record(const RecordNode& node) override {
    out_ << (first_ ? "\n" : ",\n") << recordJson(node, reader_).dump();
    first_ = false;
    requireWritten(out_);
  }
  void damage(const Problem&) override {}
  void finish(const WalkSummary& summary) {
    Json problems = Json::array();
    for (const Problem& problem : summary.problems) problems.push_back(problemJson(problem));
    out_ << "\n],\"problems\":" << problems.dump() << ",\"complete\":" << (summary.damaged() ? "false" : "true")
         << "}\n";
  }

 private:
  std::ostream& out_;
  StreamReader& reader_;
  bool first_ = true;
};

void reportProblems(const WalkSummary& summary, std::ostream& err) {
  for (const Problem& problem : summary.problems) {
    if (problem.damage) err << "qern: damaged data at offset " << problem.offset << ": " << problem.message << '\n';
  }
  const size_t mismatches = static_cast<size_t>(
      std::count_if(summary.problems.begin(), summary.problems.end(), [](const Problem& p) { return !p.damage; }));
  if (mismatches) {
    err << "qern: " << mismatches << (mismatches == 1 ? " body does" : " bodies do")
        << " not match the schema (marked with !)\n";
  }
}

}  // namespace

int dumpInput(Input& input, const Schema* schema, const DumpOptions& options, std::ostream& out, std::ostream& err) {
  StreamReader reader(input.codec.get(), input.size);
  WalkOptions walkOptions;
  walkOptions.decode = {schema, options.nested};
  ComRef<ISQERN3> rebuilder;
  if (schema || options.nested) {
    rebuilder = createCodec();
    walkOptions.rebuilder = rebuilder.get();
  }
  ProgressBar progress(err, options.progress, input.size);
  WalkSummary summary;
  if (options.json) {
    JsonSink sink(out, reader, input);
    summary = walk(reader, walkOptions, sink, &progress);
    sink.finish(summary);
  } else {
    TextSink sink(out, reader, options.allBytes);
    summary = walk(reader, walkOptions, sink, &progress);
  }
  progress.clear();
  out.flush();
  requireWritten(out);
  reportProblems(summary, err);
  return summary.problems.empty() ? kExitOk : kExitDamaged;
}

int runDump(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<Schema> schema;
  if (!options.schemaPath.empty()) schema = std::make_unique<Schema>(Schema::load(options.schemaPath));
  Input input = openInput(options.input);
  return dumpInput(input, schema.get(), options, out, err);
}

}  // namespace qern::tool
