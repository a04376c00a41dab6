// What the wasm toolchain's C++ library lacks of C++20 (std::bit_cast, floating-point to_chars),
// supplied for the wasm build only, which includes this header in every source.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
To bit_cast(const From& from) noexcept {
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}
}  // namespace std
#endif

#if !defined(__cpp_lib_to_chars)
namespace qern::wasm_compat {

inline std::to_chars_result copyOut(char* first, char* last, const std::string& text) {
  if (text.size() > static_cast<size_t>(last - first)) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// The shortest digits that read back as `value`, in the shorter of fixed and scientific notation
// (fixed on a tie), as the standard's plain to_chars writes them.
inline std::string shortestText(double value) {
  char buffer[64];
  int precision = 1;
  for (; precision < 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  std::snprintf(buffer, sizeof buffer, "%.*e", precision - 1, value);
  const std::string scientificRaw = buffer;
  const size_t e = scientificRaw.find('e');
  const int exponent = std::atoi(scientificRaw.c_str() + e + 1);
  std::string mantissa = scientificRaw.substr(0, e);
  const bool negative = mantissa[0] == '-';
  std::string digits;
  for (char c : mantissa)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string scientific = digits.substr(0, 1);
  if (digits.size() > 1) scientific += "." + digits.substr(1);
  char exponentText[8];
  std::snprintf(exponentText, sizeof exponentText, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  scientific += exponentText;

  std::string fixed;
  const int count = static_cast<int>(digits.size());
  if (exponent >= count - 1) {
    fixed = digits + std::string(static_cast<size_t>(exponent - (count - 1)), '0');
  } else if (exponent >= 0) {
    fixed = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  } else {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  const std::string& chosen = fixed.size() <= scientific.size() ? fixed : scientific;
  return (negative ? "-" : "") + chosen;
}

}  // namespace qern::wasm_compat

namespace std {
inline to_chars_result to_chars(char* first, char* last, double value) {
  return qern::wasm_compat::copyOut(first, last, qern::wasm_compat::shortestText(value));
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision) {
  char buffer[512];
  const char* pattern = format == chars_format::fixed ? "%.*f" : format == chars_format::scientific ? "%.*e" : "%.*g";
  const int written = std::snprintf(buffer, sizeof buffer, pattern, precision, value);
  if (written < 0 || written >= static_cast<int>(sizeof buffer)) return {last, errc::value_too_large};
  return qern::wasm_compat::copyOut(first, last, std::string(buffer, static_cast<size_t>(written)));
}
}  // namespace std
#endif
