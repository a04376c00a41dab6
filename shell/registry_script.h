// The registry-script processor: reads a script in the platform's notation and writes or removes its keys.
#pragma once

#include <string_view>

#include "qern/qern.h"

namespace qern::shell {

// One replacement: %szKey% in a script stands for szData. A map ends with an entry whose szKey is
// null; a null szData is a value that could not be made, and a script that uses it is refused.
struct RegistryMapEntry {
  LPCOLESTR szKey;
  LPCOLESTR szData;
};

// The status of a script that cannot be read or whose replacements cannot all be made
// (HRESULT_FROM_WIN32(ERROR_INVALID_DATA)). Such a script changes nothing in the registry.
inline constexpr HRESULT kRegistryScriptInvalid = static_cast<HRESULT>(0x8007000DL);

// The notation: roots (HKCR, HKCU, HKLM or their long names), each with a braced list of entries.
// An entry is a key, "name [= s 'text' | = d number] [{ entries }]", or a named value of its
// enclosing key, "val name = s 'text'" (or "= d number"). A key may be marked NoRemove (kept at
// unregistration, its entries still processed) or ForceRemove (deleted with everything below it
// before it is written); a value may be marked NoRemove. Tokens are separated by white space; a
// token in single quotes is always a name or a text, never a keyword, and '' stands for one quote.
// %NAME% in any name or text is replaced from the map, then %MODULE% by `modulePath`; %% is a
// percent sign. Replacement happens token by token, so a replaced text never changes the structure.
//
// The whole script is read and expanded before the registry is touched. Registration creates every
// key and writes every value; unregistration removes every key not marked NoRemove with everything
// below it, and every named value not marked NoRemove, and is content when they are already gone.
// A registry call that fails stops the work and its status is returned as an HRESULT.
HRESULT processRegistryScript(std::u16string_view script, const RegistryMapEntry* map,
                              std::u16string_view modulePath, BOOL bRegister);

// Processes the "REGISTRY" resource `resourceId` of this module, with %MODULE% the module's full
// path. The resource is UTF-16LE when it starts with a byte-order mark, otherwise ANSI text.
// A missing resource: HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) or the lookup's own code.
HRESULT updateRegistryFromResource(UINT resourceId, BOOL bRegister, const RegistryMapEntry* map);

}  // namespace qern::shell
