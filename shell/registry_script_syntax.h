// Reading a registry script into the keys and values it names, with every replacement made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/registry_script.h"

namespace qern::shell::script {

enum class Marker { none, noRemove, forceRemove };

struct ScriptData {
  DWORD type = REG_SZ;  // REG_SZ or REG_DWORD
  std::u16string text;
  DWORD number = 0;
};

// A key (with its optional default value and its entries) or a named value of the enclosing key.
struct ScriptEntry {
  bool isNamedValue = false;
  Marker marker = Marker::none;
  std::u16string name;
  bool hasData = false;
  ScriptData data;
  std::vector<ScriptEntry> entries;
};

struct ScriptRoot {
  HKEY key = nullptr;
  std::vector<ScriptEntry> entries;
};

// False, with `roots` left undefined, for any fault of notation, an unknown or absent replacement,
// or a key name that is empty, holds a backslash or is longer than 255 characters.
bool parseRegistryScript(std::u16string_view script, const RegistryMapEntry* map, std::u16string_view modulePath,
                         std::vector<ScriptRoot>& roots);

}  // namespace qern::shell::script
