// Fuzz target: the qern tool's JSON input, as `qern build` reads it. A document is refused with one
// of the tool's own errors or becomes records that each read back as exactly one record, and whose
// `dump --json` builds the same bytes again.
//
// Input: the JSON document.
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "component.h"
#include "errors.h"
#include "fuzz_support.h"
#include "input.h"

namespace {

using qern::tool::Json;

// The records of a document, or false when the tool refuses it with one of its errors.
bool build(const Json& document, bool canonical, std::vector<std::vector<uint8_t>>& records) {
  std::ostringstream warnings;
  try {
    qern::tool::buildDocument(document, canonical, [&](const std::vector<uint8_t>& bytes) { records.push_back(bytes); },
                              warnings);
    return true;
  } catch (const qern::tool::UsageError&) {
  } catch (const qern::tool::DataError&) {
  } catch (const qern::tool::ComponentError&) {
  }
  records.clear();
  return false;
}

void readsAsOneRecord(ISQERN3* codec, const std::vector<uint8_t>& record) {
  QERN_FUZZ_CHECK(!record.empty(), "an empty record");
  QERN_FUZZ_CHECK(codec->initRead(const_cast<BYTE*>(record.data()), static_cast<ULONG>(record.size())) == S_OK, "initRead");
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_FALSE;
  QERN_FUZZ_CHECK(codec->loadHeader(&header, &end) == S_OK && end == VARIANT_FALSE, "a built record has no header");
  QERN_FUZZ_CHECK(header.headerLength + uint64_t{header.byteValueLength} == record.size(),
                  "a built record of %zu bytes declares %u + %u", record.size(), header.headerLength,
                  header.byteValueLength);
  QERN_FUZZ_CHECK(codec->loadHeader(&header, &end) == S_OK && end == VARIANT_TRUE, "more than one record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Json document;
  try {
    document = Json::parse(data, data + size);
  } catch (const Json::exception&) {
    return 0;
  }
  const qern::Object codec = qern::tool::createCodec();
  for (const bool canonical : {false, true}) {
    std::vector<std::vector<uint8_t>> records;
    if (!build(document, canonical, records)) continue;
    std::vector<uint8_t> stream;
    for (const auto& record : records) {
      readsAsOneRecord(codec.get(), record);
      stream.insert(stream.end(), record.begin(), record.end());
    }

    // What dump --json makes of the bytes builds them again.
    qern::tool::Input input = qern::tool::inputFromBytes(stream, "built");
    qern::tool::DumpOptions options;
    options.json = true;
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = qern::tool::dumpInput(input, nullptr, options, out, err);
    QERN_FUZZ_CHECK(exitCode == qern::tool::kExitOk, "dump of built bytes exited %d: %s", exitCode, err.str().c_str());
    std::vector<std::vector<uint8_t>> rebuilt;
    QERN_FUZZ_CHECK(build(Json::parse(out.str()), false, rebuilt), "the dump of built bytes does not build:\n%s",
                    out.str().c_str());
    std::vector<uint8_t> again;
    for (const auto& record : rebuilt) again.insert(again.end(), record.begin(), record.end());
    QERN_FUZZ_CHECK(again == stream, "dump and build changed %zu bytes into %zu", stream.size(), again.size());
  }
  return 0;
}
