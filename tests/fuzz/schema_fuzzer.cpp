// Fuzz target: the qern tool's schema files, as `dump --schema` and `check --schema` read them, over
// the record stream they describe. A schema is refused with one of the tool's own errors, or every
// command on the stream ends with 0 or 1 (never a component failure), dump --json prints JSON that
// parses, and what it prints either builds the same bytes again or is refused as not rebuildable.
//
// Input: the schema's JSON text, a zero byte, then the record stream.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "errors.h"
#include "fuzz_support.h"
#include "input.h"
#include "schema.h"

namespace {

using qern::tool::Json;

int dump(const std::vector<uint8_t>& stream, const qern::tool::Schema& schema, qern::tool::DumpOptions options,
         std::string& out) {
  qern::tool::Input input = qern::tool::inputFromBytes(stream, "fuzz");
  std::ostringstream text;
  std::ostringstream err;
  const int code = qern::tool::dumpInput(input, &schema, options, text, err);
  QERN_FUZZ_CHECK(code == qern::tool::kExitOk || code == qern::tool::kExitDamaged, "dump exited %d: %s", code,
                  err.str().c_str());
  out = text.str();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const uint8_t* split = std::find(data, data + size, uint8_t{0});
  const std::string text(data, split);
  const std::vector<uint8_t> stream(split == data + size ? split : split + 1, data + size);

  qern::tool::Schema schema;
  try {
    schema = qern::tool::Schema::parse(text, "fuzz.json");
  } catch (const qern::tool::UsageError&) {
    return 0;
  }

  std::string out;
  for (const bool nested : {false, true}) {
    qern::tool::DumpOptions options;
    options.nested = nested;
    dump(stream, schema, options, out);
  }
  {
    qern::tool::Input input = qern::tool::inputFromBytes(stream, "fuzz");
    std::ostringstream report;
    std::ostringstream err;
    const int code = qern::tool::checkInput(input, &schema, qern::tool::CheckOptions{}, report, err);
    QERN_FUZZ_CHECK(code == qern::tool::kExitOk || code == qern::tool::kExitDamaged, "check exited %d: %s", code,
                    err.str().c_str());
  }

  qern::tool::DumpOptions asJson;
  asJson.json = true;
  dump(stream, schema, asJson, out);
  Json document;
  try {
    document = Json::parse(out);
  } catch (const Json::exception& error) {
    QERN_FUZZ_CHECK(false, "dump --json printed no JSON (%s):\n%s", error.what(), out.c_str());
  }
  std::vector<uint8_t> rebuilt;
  std::ostringstream warnings;
  try {
    qern::tool::buildDocument(
        document, false,
        [&](const std::vector<uint8_t>& record) { rebuilt.insert(rebuilt.end(), record.begin(), record.end()); },
        warnings);
  } catch (const qern::tool::DataError&) {
    return 0;
  }
  QERN_FUZZ_CHECK(rebuilt == stream, "dump and build changed %zu bytes into %zu", stream.size(), rebuilt.size());
  return 0;
}
