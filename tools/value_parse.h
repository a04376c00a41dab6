// Checking a document's payloads: each value against its kind's range, so nothing is stored other
// than what the document says. Each throws UsageError "WHERE: why".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "json_type.h"
#include "kinds.h"

namespace qern::tool {

[[noreturn]] void malformed(const std::string& where, const std::string& message);

// A whole number from `low` to `high`, written as an integer or as a float without a fraction.
int64_t integerIn(const Json& value, int64_t low, int64_t high, const std::string& where);
// The member `key` of an object, a twip from 0 to 2147483647.
int32_t twipMember(const Json& object, const char* key, const std::string& where);
// Pairs of hexadecimal digits.
std::vector<uint8_t> bytesOf(const Json& value, const std::string& where);
// A string without U+0000, or a list of UTF-16 code units.
std::u16string textOf(const Json& value, const std::string& where);
// "2000-01-01" and its like, or a DATE number, that the stored calendar holds.
double dateOf(const Json& value, Kind kind, const std::string& where);
// A number, or "0x" and 16 hexadecimal digits giving the bit pattern.
double doubleOf(const Json& value, const std::string& where);

}  // namespace qern::tool
