// Argument parsing with CLI11: one subcommand per command, each with examples in its help.
#include "cli.h"

#include <CLI/CLI.hpp>

#include "commands.h"
#include "errors.h"
#include "page_command.h"
#include "output_file.h"
#include "progress.h"

#ifndef QERN_VERSION
#define QERN_VERSION "unknown"
#endif

namespace qern::tool {

namespace {

constexpr const char* kExitCodes =
    "\nExit codes: 0 fine; 1 damaged data, a body that does not match its schema, or a record that cannot\n"
    "be rebuilt byte for byte; 2 bad usage, or a file or the component that cannot be used.";

std::string examples(const std::string& lines) { return "\nExamples:\n" + lines + kExitCodes; }

// Standard input from a terminal would wait for typing; name the file instead.
void requireData(const std::string& input) {
  if (input == "-" && isTerminal(0)) {
    throw UsageError("no data: name a FILE, or pipe a stream in (see --help)");
  }
}

CLI::App* addDumpCommand(CLI::App& app, DumpOptions& options, bool& noProgress) {
  CLI::App* command = app.add_subcommand("dump",
                                         "Print every record: offset, header length, type, schema, body length, "
                                         "flags and a hex and ASCII preview of the body");
  command->add_option("FILE", options.input, "The stream to read; - or nothing reads standard input")
      ->capture_default_str();
  command->add_flag("--hex", options.allBytes, "Show every byte of raw bodies, not a one-line preview");
  command->add_flag("--nested", options.nested,
                    "Show a body as nested records where it parses exactly as whole records (marked as a guess)");
  command
      ->add_option("--schema", options.schemaPath,
                   "A JSON description of record types; bodies are shown as typed values")
      ->check(CLI::ExistingFile);
  command->add_flag("--json", options.json, "Print a JSON document, which 'qern build' turns back into the same bytes");
  command->add_flag("--no-progress", noProgress, "Never draw a progress bar on standard error");
  command->footer(examples(
      "  qern dump data.qern\n"
      "  qern dump --hex data.qern             all body bytes, 16 to a row\n"
      "  qern dump --nested data.qern          nested records where a body parses as them\n"
      "  qern dump --schema types.json data.qern\n"
      "  cat data.qern | qern dump --json -\n"
      "A schema file: {\"records\": [{\"type\": 12, \"name\": \"point\", \"body\": [\"ushort\", {\"name\": \"label\", "
      "\"kind\": \"string\"},\n"
      "  {\"repeat\": [\"record\"]}]}, {\"type\": 2000, \"schema\": 1361, \"body\": [\"date\", \"block:4\"]}]}\n"
      "Kinds: byte char schar short ushort long ulong double 8_16 16_32 enum twip twipPoint twipSize\n"
      "twipRect block:N string date time dateTime record; {\"repeat\": [...]} last repeats until the body ends."));
  return command;
}

CLI::App* addCheckCommand(CLI::App& app, CheckOptions& options, bool& noProgress) {
  CLI::App* command = app.add_subcommand(
      "check",
      "Walk the whole stream and report every record whose body runs past the end of the data or of its parent");
  command->add_option("FILE", options.input, "The stream to check; - or nothing reads standard input")
      ->capture_default_str();
  command->add_option("--schema", options.schemaPath, "Also check nested records and bodies against this description")
      ->check(CLI::ExistingFile);
  command->add_flag("--no-progress", noProgress, "Never draw a progress bar on standard error");
  command->footer(
      examples("  qern check data.qern                  exit code 0 when every record fits\n"
               "  qern check --schema types.json data.qern\n"
               "  qern check - < data.qern"));
  return command;
}

CLI::App* addBuildCommand(CLI::App& app, BuildOptions& options) {
  CLI::App* command = app.add_subcommand(
      "build", "Turn a JSON document of records (as 'qern dump --json' prints) into a record stream");
  command->add_option("FILE", options.input, "The JSON document; - reads standard input")->required();
  command->add_option("-o,--output", options.output, "Where to write the stream (default: standard output)");
  command->add_flag("--canonical", options.canonical,
                    "Write records whose headers the writers cannot reproduce (counted strings, header bit 11, "
                    "wide length fields, a written-out default schema) in the writers' form instead of refusing");
  command->footer(examples(
      "  qern build records.json -o data.qern\n"
      "  qern dump --json --schema types.json old.qern | qern build - -o same.qern\n"
      "  qern build --canonical foreign.json -o normalised.qern\n"
      "A document: {\"records\": [{\"type\": 12, \"values\": [{\"ushort\": 7}, {\"record\": {\"type\": 13, "
      "\"values\":\n"
      "  [{\"string\": \"abc\"}]}}]}, {\"type\": 2000, \"schema\": 1361, \"values\": [{\"date\": \"2000-01-01\"},\n"
      "  {\"raw\": \"00ff\"}]}]}"));
  return command;
}

CLI::App* addDemoCommand(CLI::App& app, DemoOptions& options) {
  CLI::App* command =
      app.add_subcommand("demo", "Write a sample stream with nested records, dates and strings, and dump it");
  command->add_option("DIR", options.directory, "Where to write the sample files")->capture_default_str();
  command->footer(examples("  qern demo\n  qern demo /tmp/qern-demo"));
  return command;
}

CLI::App* addGenCommand(CLI::App& app, GenOptions& options) {
  CLI::App* command = app.add_subcommand("gen", "Generate source code from a schema: C++ record types (--cpp)");
  command->add_option("SCHEMA", options.schemaPath, "The schema (as for dump --schema)")
      ->required()
      ->check(CLI::ExistingFile);
  command->add_flag("--cpp", options.cpp, "C++20 structs, one per record type, over qern/qern.hpp")->required();
  command->add_option("-o,--output", options.output, "The header to write (default: standard output)");
  command->add_option("--namespace", options.nameSpace, "The generated code's namespace")->capture_default_str();
  command->footer(
      examples("  qern gen --cpp types.json -o records.hpp\n  qern gen --cpp --namespace library::v1 types.json"));
  return command;
}

int parseAndRun(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"qern: show, check and build record streams (big-endian, typed, length-prefixed, nestable records)",
               "qern"};
  app.set_version_flag("--version", "qern " QERN_VERSION);
  app.require_subcommand(1);
  app.footer(
      examples("  qern demo                             write a sample stream and show what the tool makes of it\n"
               "  qern dump data.qern                   one line per record: offsets, lengths, flags, body preview\n"
               "  qern dump --schema types.json data.qern\n"
               "  qern check data.qern\n"
               "  qern dump --json --schema types.json data.qern | qern build - -o copy.qern\n"
               "Run 'qern COMMAND --help' for a command's options."));

  DumpOptions dump;
  bool dumpNoProgress = false;
  CLI::App* dumpCommand = addDumpCommand(app, dump, dumpNoProgress);
  CheckOptions checkOptions;
  bool checkNoProgress = false;
  CLI::App* checkCommand = addCheckCommand(app, checkOptions, checkNoProgress);
  BuildOptions build;
  CLI::App* buildCommand = addBuildCommand(app, build);
  DemoOptions demo;
  addDemoCommand(app, demo);
  GenOptions gen;
  CLI::App* genCommand = addGenCommand(app, gen);
  PageOptions pageOptions;
  CLI::App* pageCommand = addPageCommand(app, pageOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    out.flush();
    requireWritten(out);
    return code == 0 ? kExitOk : kExitUsage;
  }

  int code = kExitOk;
  if (dumpCommand->parsed()) {
    dump.progress = !dumpNoProgress && isTerminal(2) && !isTerminal(1);
    requireData(dump.input);
    code = runDump(dump, out, err);
  } else if (checkCommand->parsed()) {
    checkOptions.progress = !checkNoProgress && isTerminal(2);
    requireData(checkOptions.input);
    code = runCheck(checkOptions, out, err);
  } else if (buildCommand->parsed()) {
    code = runBuild(build, err);
  } else if (pageCommand->parsed()) {
    code = runPage(pageOptions, out, err);
  } else if (genCommand->parsed()) {
    code = runGen(gen, out, err);
  } else {
    code = runDemo(demo, out, err);
  }
  out.flush();
  requireWritten(out);
  return code;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  return runGuarded(err, [&] { return parseAndRun(argc, argv, out, err); });
}

}  // namespace qern::tool
