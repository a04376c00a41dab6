// qern gen: source code from a schema; --cpp writes the C++ record types of gen_cpp.h.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "errors.h"
#include "gen_cpp.h"

namespace qern::tool {

int runGen(const GenOptions& options, std::ostream& out, std::ostream& err) {
  return runGuarded(err, [&] {
    if (!options.cpp) throw UsageError("qern gen: name the language to generate (--cpp)");
    const Schema schema = Schema::load(options.schemaPath);
    GenCppOptions cpp;
    cpp.nameSpace = options.nameSpace;
    cpp.source = std::filesystem::path(options.schemaPath).filename().string();
    cpp.output = options.output.empty() ? "records.hpp" : std::filesystem::path(options.output).filename().string();
    const std::string text = generateCpp(schema, cpp);
    if (options.output.empty()) {
      out << text;
      return kExitOk;
    }
    // A new file beside the output, renamed into place, so a failed run leaves the old header whole.
    const std::string partial = options.output + ".partial";
    {
      std::ofstream file(partial, std::ios::binary | std::ios::trunc);
      file << text;
      file.close();
      if (!file) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw UsageError("cannot write " + options.output);
      }
    }
    std::error_code error;
    std::filesystem::rename(partial, options.output, error);
    if (error) {
      std::filesystem::remove(partial, error);
      throw UsageError("cannot write " + options.output);
    }
    err << "qern: wrote " << schema.records().size() << " record types to " << options.output << '\n';
    return kExitOk;
  });
}

}  // namespace qern::tool
