// qern gen: source code from a schema; --cpp writes the C++ record types of gen_cpp.h.
#include <filesystem>
#include <ostream>

#include "commands.h"
#include "errors.h"
#include "gen_cpp.h"
#include "output_file.h"

namespace qern::tool {

// Loads a schema, generates the whole C++ text in memory and only then writes it, so a schema that
// is refused leaves no partial output. Without an output path the text goes to out and nothing is
// reported; otherwise the file is written first and the count of record types goes to err.
int runGen(const GenOptions& options, std::ostream& out, std::ostream& err) {
  if (!options.cpp) throw UsageError("qern gen: name the language to generate (--cpp)");
  const Schema schema = Schema::load(options.schemaPath);
  GenCppOptions cpp;
  cpp.nameSpace = options.nameSpace;
  cpp.source = std::filesystem::path(options.schemaPath).filename().string();
  // Only the file name enters the generated text: gen/loans.hpp gives loans.hpp.
  cpp.output = options.output.empty() ? "records.hpp" : std::filesystem::path(options.output).filename().string();
  const std::string text = generateCpp(schema, cpp);
  if (options.output.empty()) {
    out << text;
    return kExitOk;
  }
  writeFileWhole(options.output, text.data(), text.size());
  err << "qern: wrote " << schema.records().size() << " record types to " << options.output << '\n';
  return kExitOk;
}

}  // namespace qern::tool
