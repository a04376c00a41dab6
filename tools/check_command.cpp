// qern check: walks the whole stream and reports, with offsets, every record that runs past the end
// of the data or of its parent, and with a schema every body that does not match its description.
#include <memory>

#include "commands.h"
#include "errors.h"
#include "output_file.h"
#include "walk.h"

namespace qern::tool {

namespace {

class NoSink final : public RecordSink {
 public:
  void record(const RecordNode&) override {}
  void damage(const Problem&) override {}
};

}  // namespace

int checkInput(Input& input, const Schema* schema, const CheckOptions& options, std::ostream& out, std::ostream& err) {
  StreamReader reader(input.codec.get(), input.size);
  WalkOptions walkOptions;
  walkOptions.decode.schema = schema;
  walkOptions.readBodies = schema != nullptr;
  ProgressBar progress(err, options.progress, input.size);
  NoSink sink;
  const WalkSummary summary = walk(reader, walkOptions, sink, &progress);
  progress.clear();

  for (const Problem& problem : summary.problems) {
    out << "offset " << problem.offset << ": " << (problem.damage ? "damaged: " : "does not match the schema: ")
        << problem.message;
    if (!problem.context.empty()) out << " (" << problem.context << ")";
    out << '\n';
  }
  out << input.name << ": " << summary.records << (summary.records == 1 ? " record" : " records");
  if (summary.nestedRecords) out << " and " << summary.nestedRecords << " nested";
  out << " in " << input.size << " bytes: ";
  if (summary.problems.empty()) {
    out << "no damage found\n";
    out.flush();
    requireWritten(out);
    return kExitOk;
  }
  out << summary.problems.size() << (summary.problems.size() == 1 ? " problem\n" : " problems\n");
  out.flush();
  requireWritten(out);
  return kExitDamaged;
}

int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  std::unique_ptr<Schema> schema;
  if (!options.schemaPath.empty()) schema = std::make_unique<Schema>(Schema::load(options.schemaPath));
  Input input = openInput(options.input);
  return checkInput(input, schema.get(), options, out, err);
}

}  // namespace qern::tool
