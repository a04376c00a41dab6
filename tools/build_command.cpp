// qern build: a JSON document of records becomes a record stream through the component's writers.
#include <string>

#include "commands.h"
#include "component.h"
#include "errors.h"
#include "output_file.h"
#include "progress.h"
#include "rebuild.h"
#include "text.h"

namespace qern::tool {

namespace {

Json parseDocument(const std::string& source) {
  const std::vector<uint8_t> bytes = source == "-" ? readStandardInput() : readWholeFile(source);
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::parse_error& error) {
    throw UsageError(source + ": not valid JSON: " + error.what());
  }
}

// A document that says its data is damaged lacks the bytes from the damage on: rebuilding the records
// before it would pass a shorter stream off as the whole one.
void refuseDamagedDocument(const Json& document) {
  if (!document.is_object()) return;
  const Json* complete = document.contains("complete") ? &document["complete"] : nullptr;
  if (complete && !complete->is_boolean()) throw UsageError("\"complete\" must be true or false");
  const Json* damage = nullptr;
  if (document.contains("problems")) {
    const Json& problems = document["problems"];
    if (!problems.is_array()) throw UsageError("\"problems\" must be a list");
    for (const Json& problem : problems) {
      if (problem.is_object() && problem.contains("damage") && problem["damage"] == true) {
        damage = &problem;
        break;
      }
    }
  }
  if (!damage && (!complete || *complete == true)) return;
  std::string where = "its data is damaged";
  if (damage && damage->contains("offset") && (*damage)["offset"].is_number_unsigned()) {
    where += " at offset " + std::to_string((*damage)["offset"].get<uint64_t>());
  }
  if (damage && damage->contains("message") && (*damage)["message"].is_string()) {
    where += " (" + (*damage)["message"].get<std::string>() + ")";
  }
  throw DataError("the document says " + where +
                  ", so the bytes from there on are not in it and it cannot be rebuilt byte for byte");
}

}  // namespace

void buildDocument(const Json& document, bool canonical, const ByteSink& sink, std::ostream& err) {
  const Json& records = documentRecords(document);
  refuseDamagedDocument(document);
  ComRef<ISQERN3> codec = createCodec();
  RecordWriter writer(codec.get(), RebuildOptions{canonical, true},
                      [&err](const std::string& warning) { err << "qern: warning: " << warning << '\n'; });
  for (size_t i = 0; i < records.size(); ++i) {
    sink(writer.recordBytes(records[i], "records[" + std::to_string(i) + "]"));
  }
}

int runBuild(const BuildOptions& options, std::ostream& err) {
  const Json document = parseDocument(options.input);
  if (options.output.empty() && isTerminal(1)) {
    throw UsageError("refusing to write a binary stream to the terminal; name a file with -o");
  }
  OutputFile output(options.output);
  uint64_t bytes = 0;
  buildDocument(
      document, options.canonical,
      [&](const std::vector<uint8_t>& record) {
        output.write(record);
        bytes += record.size();
      },
      err);
  output.commit();
  if (!options.output.empty()) {
    err << "qern: wrote " << documentRecords(document).size() << " records (" << bytes << " bytes) to "
        << options.output << '\n';
  }
  return kExitOk;
}

}  // namespace qern::tool
