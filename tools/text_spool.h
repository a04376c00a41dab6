// Text kept for the end of a command (the problems a walk found), in memory while it is small and in
// a temporary file beyond that, so a stream with many problems costs disk, not memory.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

namespace qern::tool {

class TextSpool {
 public:
  TextSpool() = default;
  ~TextSpool();
  TextSpool(const TextSpool&) = delete;
  TextSpool& operator=(const TextSpool&) = delete;

  void append(const std::string& text);
  bool empty() const { return empty_; }
  // Everything appended, in order; throws UsageError when the temporary file cannot be read back.
  void copyTo(std::ostream& out);

 private:
  std::string memory_;
  std::FILE* file_ = nullptr;
  bool empty_ = true;
};

}  // namespace qern::tool
