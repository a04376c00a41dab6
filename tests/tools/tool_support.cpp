// Test helpers for the tool.
#include "tool_support.h"

#include <sstream>

#include "component.h"
#include "hex.h"
#include "input.h"

namespace qern::tool::testing {

std::vector<uint8_t> bytes(const std::string& text) { return parseHex(text).value(); }

std::string hex(const std::vector<uint8_t>& data) { return hexBytes(data, true); }

std::vector<uint8_t> written(const std::function<void(ISQERN3*)>& write) {
  const qern::Object codec = createCodec();
  codec->initWrite();
  write(codec.get());
  qern::Buffer buffer;
  codec->getWriteBuf(buffer.putData(), buffer.putSize());
  const auto* data = reinterpret_cast<const uint8_t*>(buffer.data());
  return std::vector<uint8_t>(data, data + buffer.size());
}

Run dump(const std::vector<uint8_t>& data, const DumpOptions& options, const Schema* schema) {
  std::ostringstream out, err;
  Run run;
  run.exit = runGuarded(err, [&] {
    Input input = inputFromBytes(data, "test");
    return dumpInput(input, schema, options, out, err);
  });
  run.out = out.str();
  run.err = err.str();
  return run;
}

Run check(const std::vector<uint8_t>& data, const Schema* schema) {
  std::ostringstream out, err;
  Run run;
  run.exit = runGuarded(err, [&] {
    Input input = inputFromBytes(data, "test");
    return checkInput(input, schema, CheckOptions{}, out, err);
  });
  run.out = out.str();
  run.err = err.str();
  return run;
}

Json dumpJson(const std::vector<uint8_t>& data, const Schema* schema, bool nested) {
  DumpOptions options;
  options.json = true;
  options.nested = nested;
  return Json::parse(dump(data, options, schema).out);
}

std::vector<uint8_t> build(const Json& document, bool canonical, std::string* warnings) {
  std::ostringstream err;
  std::vector<uint8_t> out;
  buildDocument(
      document, canonical,
      [&](const std::vector<uint8_t>& record) { out.insert(out.end(), record.begin(), record.end()); }, err);
  if (warnings) *warnings = err.str();
  return out;
}

std::vector<std::string> rows(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace qern::tool::testing
