// Bytes as hexadecimal and as printable ASCII, and hexadecimal back to bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qern::tool {

// "00 07 40" (spaced) or "000740".
std::string hexBytes(const uint8_t* bytes, size_t count, bool spaced);
inline std::string hexBytes(const std::vector<uint8_t>& bytes, bool spaced) {
  return hexBytes(bytes.data(), bytes.size(), spaced);
}

// Printable ASCII as itself, every other byte as '.'.
std::string asciiBytes(const uint8_t* bytes, size_t count);

// Pairs of hexadecimal digits, either case, spaces between bytes allowed; nothing for anything else.
std::optional<std::vector<uint8_t>> parseHex(const std::string& text);

}  // namespace qern::tool
