// The tool's commands. Each returns its exit code (errors.h) and writes its report to `out` and its
// errors and warnings to `err`.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "input.h"
#include "json_output.h"
#include "schema.h"

namespace qern::tool {

struct DumpOptions {
  std::string input = "-";
  std::string schemaPath;
  bool allBytes = false;  // --hex
  bool nested = false;
  bool json = false;
  bool progress = false;  // draw a progress bar on `err`
};
int runDump(const DumpOptions& options, std::ostream& out, std::ostream& err);
int dumpInput(Input& input, const Schema* schema, const DumpOptions& options, std::ostream& out, std::ostream& err);

struct CheckOptions {
  std::string input = "-";
  std::string schemaPath;
  bool progress = false;
};
int runCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);
int checkInput(Input& input, const Schema* schema, const CheckOptions& options, std::ostream& out, std::ostream& err);

struct BuildOptions {
  std::string input = "-";
  std::string output;  // empty: standard output
  bool canonical = false;
};
using ByteSink = std::function<void(const std::vector<uint8_t>&)>;
int runBuild(const BuildOptions& options, std::ostream& err);
// The records of `document`, one by one into `sink`; throws like RecordWriter, and DataError for a
// document that says its data is damaged ("complete": false, or a problem marked as damage).
void buildDocument(const Json& document, bool canonical, const ByteSink& sink, std::ostream& err);

struct GenOptions {
  std::string schemaPath;
  std::string output;  // empty: standard output
  std::string nameSpace = "records";
  bool cpp = false;
};
int runGen(const GenOptions& options, std::ostream& out, std::ostream& err);

struct DemoOptions {
  std::string directory = "qern-demo";
};
int runDemo(const DemoOptions& options, std::ostream& out, std::ostream& err);

// Runs a command body, turning the errors it throws into a message on `err` and an exit code.
int runGuarded(std::ostream& err, const std::function<int()>& body);

}  // namespace qern::tool
