// qern check: walks the whole stream and reports, with offsets, every record that runs past the end
// of the data or of its parent, and with a schema every body that does not match its description.
#include <memory>

#include "commands.h"
#include "errors.h"
#include "output_file.h"
#include "walk.h"

namespace qern::tool {

namespace {

// Prints each problem as the walk finds it; the records themselves are not shown.
class ProblemLines final : public RecordSink {
 public:
  ProblemLines(std::ostream& out, ProgressBar& progress) : out_(out), progress_(progress) {}
  void beginRecord(const RecordInfo&, int) override {}
  void value(const Value&, int) override {}
  void mismatch(const Problem&, int) override {}
  void endRecord(const RecordInfo&, int) override {}
  void problem(const Problem& problem) override {
    progress_.clear();
    out_ << "offset " << problem.offset << ": " << (problem.damage ? "damaged: " : "does not match the schema: ")
         << problem.message;
    if (!problem.context.empty()) out_ << " (" << problem.context << ")";
    out_ << '\n';
    requireWritten(out_);
  }

 private:
  std::ostream& out_;
  ProgressBar& progress_;
};

}  // namespace

int checkInput(Input& input, const Schema* schema, const CheckOptions& options, std::ostream& out, std::ostream& err) {
  StreamReader reader(input.codec.get(), input.size);
  WalkOptions walkOptions;
  walkOptions.decode.schema = schema;
  ProgressBar progress(err, options.progress, input.size);
  ProblemLines lines(out, progress);
  const WalkSummary summary = walk(reader, walkOptions, lines, &progress);
  progress.clear();

  out << input.name << ": " << summary.records << (summary.records == 1 ? " record" : " records");
  if (summary.nestedRecords) out << " and " << summary.nestedRecords << " nested";
  out << " in " << input.size << " bytes: ";
  if (summary.problems == 0) {
    out << "no damage found\n";
  } else {
    out << summary.problems << (summary.problems == 1 ? " problem\n" : " problems\n");
  }
  out.flush();
  requireWritten(out);
  return summary.problems == 0 ? kExitOk : kExitDamaged;
}

int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<Schema> schema = Schema::loadIfNamed(options.schemaPath);
  Input input = openInput(options.input);
  return checkInput(input, schema.get(), options, out, err);
}

}  // namespace qern::tool
