// Helpers for the tool's tests: streams written through the component, and the commands run on bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "json_output.h"
#include "schema.h"

namespace qern::tool::testing {

// "40 0c 02" as bytes.
std::vector<uint8_t> bytes(const std::string& hex);
std::string hex(const std::vector<uint8_t>& bytes);

// The bytes a writing session through a fresh component leaves (initWrite, `write`, getWriteBuf).
std::vector<uint8_t> written(const std::function<void(ISQERN3*)>& write);

// A command's result on bytes.
struct Run {
  int exit = -1;
  std::string out;
  std::string err;
};
Run dump(const std::vector<uint8_t>& data, const DumpOptions& options = {}, const Schema* schema = nullptr);
Run check(const std::vector<uint8_t>& data, const Schema* schema = nullptr);

// dump --json, parsed.
Json dumpJson(const std::vector<uint8_t>& data, const Schema* schema = nullptr, bool nested = false);

// build of a document; throws what build throws.
std::vector<uint8_t> build(const Json& document, bool canonical = false, std::string* warnings = nullptr);

// The dump's text rows without the heading line.
std::vector<std::string> rows(const std::string& text);

}  // namespace qern::tool::testing
