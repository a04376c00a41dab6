// The JSON form of records and values: what `dump --json` prints and `build` reads back.
//
// A record: {"offset", "headerLength", "bodyLength", "type", "schema", "header" (its bytes in hex),
// "name", "flags", "nonCanonical" (why the writers cannot produce its header), "guess", "truncated",
// "values", "mismatch", "decoded", "note"}; build uses "type", "schema" and "values" and heeds
// "nonCanonical", "truncated" and "decoded". A value is an object with one kind key, {"ushort": 7},
// plus "offset", "size" and "name", which build ignores; {"record": {...}} nests a record.
#pragma once

#include <nlohmann/json.hpp>

#include "model.h"
#include "stream_reader.h"

namespace qern::tool {

using Json = nlohmann::ordered_json;

// Raw and block bytes are read from the data through `reader`.
Json recordJson(const RecordNode& node, StreamReader& reader);
Json valueJson(const Value& value, StreamReader& reader);
Json problemJson(const Problem& problem);

}  // namespace qern::tool
