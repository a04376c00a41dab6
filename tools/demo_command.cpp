// qern demo: writes a small library catalogue as a record stream, with its schema and its JSON
// form, then shows what dump, check and the JSON round trip make of it.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "commands.h"
#include "errors.h"
#include "output_file.h"

namespace qern::tool {

namespace {

// Nested records (library > book > loan), non-ASCII strings, dates, a date-time and a time, and a
// record of an extended type (2000) under a schema of its own (0x0551).
constexpr const char* kDemoDocument = R"({"records": [
  {"type": 1, "values": [
    {"ushort": 3},
    {"string": "Bibliothèque de la Cité — Zürich"},
    {"dateTime": "2024-06-21T09:30:00"},
    {"record": {"type": 2, "values": [
      {"string": "Die Uhr am Fluss"},
      {"string": "Henrike Vogt"},
      {"date": "1924-11-20"},
      {"ushort": 1008},
      {"record": {"type": 3, "values": [{"string": "Zoë Keller"}, {"date": "2024-07-05"}]}}]}},
    {"record": {"type": 2, "values": [
      {"string": "Años de niebla y sal"},
      {"string": "Inés Saavedra Muñoz"},
      {"date": "1967-05-30"},
      {"ushort": 471}]}}]},
  {"type": 2000, "schema": 1361, "values": [{"ulong": 2}, {"double": 739.5}, {"time": "09:30:00"}]}
]}
)";

constexpr const char* kDemoSchema = R"({"records": [
  {"type": 1, "name": "library", "body": [
    {"name": "version", "kind": "ushort"}, {"name": "name", "kind": "string"},
    {"name": "updated", "kind": "dateTime"}, {"repeat": ["record"]}]},
  {"type": 2, "name": "book", "body": [
    {"name": "title", "kind": "string"}, {"name": "author", "kind": "string"},
    {"name": "published", "kind": "date"}, {"name": "pages", "kind": "ushort"}, {"repeat": ["record"]}]},
  {"type": 3, "name": "loan", "body": [{"name": "borrower", "kind": "string"}, {"name": "due", "kind": "date"}]},
  {"type": 2000, "schema": 1361, "name": "summary", "body": [
    {"name": "books", "kind": "ulong"}, {"name": "averagePages", "kind": "double"}, {"name": "opens", "kind": "time"}]}
]}
)";

void writeText(const std::string& path, const std::string& text) { writeFileWhole(path, text.data(), text.size()); }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeFileWhole(path, bytes.data(), bytes.size());
}

}  // namespace

int runDemo(const DemoOptions& options, std::ostream& out, std::ostream& err) {
  namespace fs = std::filesystem;
  const fs::path directory = options.directory;
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) throw UsageError("cannot create " + directory.string() + ": " + error.message());
  const std::string stream = (directory / "demo.qern").string();
  const std::string schemaPath = (directory / "demo-schema.json").string();
  const std::string documentPath = (directory / "demo.json").string();
  const std::string rebuiltPath = (directory / "rebuilt.qern").string();

  writeText(documentPath, kDemoDocument);
  writeText(schemaPath, kDemoSchema);
  std::vector<uint8_t> bytes;
  buildDocument(
      Json::parse(kDemoDocument), false,
      [&](const std::vector<uint8_t>& record) { bytes.insert(bytes.end(), record.begin(), record.end()); }, err);
  writeBytes(stream, bytes);
  out << "qern demo: wrote " << stream << " (" << bytes.size() << " bytes) from " << documentPath
      << ", and its schema " << schemaPath << "\n\n";

  const Schema schema = Schema::load(schemaPath);
  int worst = kExitOk;
  const auto keep = [&worst](int code) { worst = std::max(worst, code); };

  out << "$ qern dump " << stream << "\n";
  Input plain = openInput(stream);
  keep(dumpInput(plain, nullptr, DumpOptions{}, out, err));

  out << "\n$ qern dump --schema " << schemaPath << " " << stream << "\n";
  Input typed = openInput(stream);
  keep(dumpInput(typed, &schema, DumpOptions{}, out, err));

  out << "\n$ qern check " << stream << "\n";
  Input checked = openInput(stream);
  keep(checkInput(checked, nullptr, CheckOptions{}, out, err));

  out << "\n$ qern dump --json --schema " << schemaPath << " " << stream << " | qern build - -o " << rebuiltPath
      << "\n";
  std::ostringstream json;
  DumpOptions asJson;
  asJson.json = true;
  Input again = openInput(stream);
  keep(dumpInput(again, &schema, asJson, json, err));
  std::vector<uint8_t> rebuilt;
  buildDocument(
      Json::parse(json.str()), false,
      [&](const std::vector<uint8_t>& record) { rebuilt.insert(rebuilt.end(), record.begin(), record.end()); }, err);
  writeBytes(rebuiltPath, rebuilt);
  if (rebuilt == bytes) {
    out << rebuiltPath << " is byte for byte the same as " << stream << " (" << rebuilt.size() << " bytes)\n";
  } else {
    out << rebuiltPath << " differs from " << stream << "\n";
    keep(kExitDamaged);
  }
  return worst;
}

}  // namespace qern::tool
