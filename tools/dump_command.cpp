// qern dump: every record with its offsets and sizes, as text or JSON.
#include <memory>

#include "commands.h"
#include "component.h"
#include "errors.h"
#include "json_output.h"
#include "output_file.h"
#include "text_output.h"
#include "walk.h"

namespace qern::tool {

// Walks the input's records once and lets either a JSON or a text printer write them as they are
// met. A second codec for rebuilding is created only for a schema or nested decoding; walkOptions
// holds a plain pointer to it, so it must live until the walk ends. The output is flushed and
// checked before the printer reports to err.
int dumpInput(Input& input, const Schema* schema, const DumpOptions& options, std::ostream& out, std::ostream& err) {
  StreamReader reader(input.codec.get(), input.size);
  WalkOptions walkOptions;
  walkOptions.decode = {schema, options.nested};
  qern::Object rebuilder;
  if (schema || options.nested) {
    rebuilder = createCodec();
    walkOptions.rebuilder = rebuilder.get();
  }
  ProgressBar progress(err, options.progress, input.size);
  WalkSummary summary;
  if (options.json) {
    JsonPrinter printer(out, reader, input.name, input.size);
    summary = walk(reader, walkOptions, printer, &progress);
    printer.finish(!summary.damaged);
    progress.clear();
    out.flush();
    requireWritten(out);
    printer.report(err);
  } else {
    TextPrinter printer(out, reader, options.allBytes);
    printer.heading();
    summary = walk(reader, walkOptions, printer, &progress);
    progress.clear();
    out.flush();
    requireWritten(out);
    printer.report(err);
  }
  // Decided by the count of problems, whereas the JSON ending above depends on the damaged flag.
  return summary.problems == 0 ? kExitOk : kExitDamaged;
}

int runDump(const DumpOptions& options, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<Schema> schema = Schema::loadIfNamed(options.schemaPath);
  Input input = openInput(options.input);
  return dumpInput(input, schema.get(), options, out, err);
}

}  // namespace qern::tool
