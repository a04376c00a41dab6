// Text for the tool's output and input: UTF-16 (the component's strings) against UTF-8 (JSON, terminal).
#pragma once

#include <optional>
#include <string>

#include "qern/qern.h"

namespace qern::tool {

// UTF-8 of a UTF-16 string; nothing when it holds an unpaired surrogate, which UTF-8 cannot carry.
std::optional<std::string> utf8FromUtf16(const std::u16string& text);

// UTF-16 of valid UTF-8 (as a JSON parser delivers it).
std::u16string utf16FromUtf8(const std::string& text);

// A string for the terminal: quoted, with control characters, quotes and backslashes escaped and
// unpaired surrogates shown as \uXXXX.
std::string quoted(const std::u16string& text);

// A file name as the platform's file functions take it. On POSIX the bytes are read as UTF-8, and a
// byte that is not part of valid UTF-8 travels as the lone unit U+DC80..U+DCFF, which the file stream
// turns back into that byte.
std::u16string fileNameUnits(const std::string& name);

// A BSTR owned for the duration of a scope.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  explicit OwnedBstr(const std::u16string& text);
  ~OwnedBstr();
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;

  BSTR get() const { return value_; }
  BSTR* put();
  std::u16string text() const;

 private:
  BSTR value_ = nullptr;
};

}  // namespace qern::tool
