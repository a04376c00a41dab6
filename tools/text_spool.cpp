// The spool: a string up to a megabyte, then an anonymous temporary file.
#include "text_spool.h"

#include "errors.h"

namespace qern::tool {

namespace {

constexpr size_t kInMemory = 1u << 20;

}  // namespace

TextSpool::~TextSpool() {
  if (file_) std::fclose(file_);
}

void TextSpool::append(const std::string& text) {
  empty_ = empty_ && text.empty();
  memory_ += text;
  if (memory_.size() < kInMemory) return;
  // Where no temporary file can be made the text stays in memory.
  if (!file_) file_ = std::tmpfile();
  if (!file_) return;
  if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size()) {
    throw UsageError("cannot write a temporary file for the problems found");
  }
  memory_.clear();
}

void TextSpool::copyTo(std::ostream& out) {
  if (file_) {
    std::rewind(file_);
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.write(chunk, static_cast<std::streamsize>(got));
    if (std::ferror(file_)) throw UsageError("cannot read back a temporary file of the problems found");
  }
  out << memory_;
}

}  // namespace qern::tool
