// The data a command reads: a file walked through a file stream, or bytes held in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qern/qern.hpp"

namespace qern::tool {

struct Input {
  qern::Object codec;  // bound to the data, positioned at its start
  uint64_t size = 0;
  std::string name;
};

// A file through the platform's file stream (init), so it is never loaded whole; "-" reads standard
// input into memory (initRead), as does a file that cannot be seeked. Throws UsageError when the
// file cannot be opened.
Input openInput(const std::string& path);

// Bytes already in memory (initRead copies them).
Input inputFromBytes(const std::vector<uint8_t>& bytes, std::string name);

// Throws UsageError "cannot open PATH: it is a directory" for a directory; opening one as a file
// fails with codes that do not say so.
void refuseDirectory(const std::string& path);

// All of standard input, read in binary.
std::vector<uint8_t> readStandardInput();

// All of a file; throws UsageError when it cannot be read.
std::vector<uint8_t> readWholeFile(const std::string& path);

}  // namespace qern::tool
