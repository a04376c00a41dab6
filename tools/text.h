// Text for the tool's output and input: UTF-16 (the component's strings) against UTF-8 (JSON, the
// terminal, file names), over the host layer's conversions.
#pragma once

#include <optional>
#include <string>

namespace qern::tool {

// UTF-8 of a UTF-16 string; nothing when it holds an unpaired surrogate, which UTF-8 cannot carry.
std::optional<std::string> utf8FromUtf16(const std::u16string& text);

// UTF-16 of valid UTF-8 (as a JSON parser delivers it); in text that is not valid UTF-8 every byte
// from 0x80 becomes U+FFFD.
std::u16string utf16FromUtf8(const std::string& text);

// A string for the terminal: quoted, with control characters, quotes and backslashes escaped and
// unpaired surrogates shown as \uXXXX.
std::string quoted(const std::u16string& text);

// A file name as the platform's file functions take it. On POSIX a name that is valid UTF-8 is read
// as such; in any other name every byte from 0x80 travels as the lone unit U+DC80..U+DCFF, which the
// file stream turns back into that byte.
std::u16string fileNameUnits(const std::string& name);

}  // namespace qern::tool
