// Conversions between UTF-8 and UTF-16 shared by the code-page, registry and resource functions.
#pragma once

#include <string>
#include <string_view>

namespace qern::platform::text {

// Malformed input (bad UTF-8 sequences, lone surrogates) becomes U+FFFD, one per maximal bad
// subsequence; `malformed`, when given, is set to whether that happened.
std::u16string utf16FromUtf8(std::string_view utf8, bool* malformed = nullptr);
std::string utf8FromUtf16(std::u16string_view utf16, bool* malformed = nullptr);

// Upper-cases ASCII and Latin-1 letters: the fold under which key and resource names compare.
char16_t foldCase(char16_t unit);
std::u16string foldCase(std::u16string_view name);

}  // namespace qern::platform::text
