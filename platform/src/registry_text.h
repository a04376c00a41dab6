// The registry's text form: reading an export into a list of changes, applying it, and writing the tree out.
#pragma once

#include <string>
#include <vector>

#include "registry_tree.h"

namespace qern::platform::registry {

struct ValueChange {
  std::u16string name;
  bool remove = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct SectionChange {
  Root root = Root::LocalMachine;
  std::vector<std::u16string> path;  // below the root
  bool remove = false;               // a [-key] section: the key goes with everything below it
  std::vector<ValueChange> values;
};

struct ParsedText {
  std::vector<SectionChange> sections;
};

// Reads the whole text; ERROR_INVALID_DATA and the 1-based line (0 for the text as a whole) on any fault.
LSTATUS parseRegistryText(const void* data, size_t size, ParsedText& parsed, DWORD& errorLine);
void applyParsedText(State& state, const ParsedText& parsed);
// ERROR_INVALID_DATA when a key or value name holds a line break, which the format cannot carry.
LSTATUS writeRegistryText(State& state, std::string& text);

// The largest registry file read: far beyond any export of a few components, small enough to load at once.
inline constexpr size_t kMaxRegistryFileBytes = size_t{16} << 20;

// A regular file of at most kMaxRegistryFileBytes, read whole: ERROR_FILE_NOT_FOUND when it cannot be
// opened, ERROR_CANTREAD when it is not a regular file (a FIFO, a device), is larger, or reading it
// fails, ERROR_NOT_ENOUGH_MEMORY when its bytes cannot be held.
LSTATUS readFile(const char* path, std::string& bytes);

}  // namespace qern::platform::registry
