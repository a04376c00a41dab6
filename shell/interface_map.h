// Interface maps: an object's list of interface identifiers and the table each one is answered with.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// Returns the table of one interface of `object`, which is the map owner's own type.
using TableOf = IUnknown* (*)(void* object);

struct InterfaceMapEntry {
  const IID* iid;  // null in the entry that ends the map
  TableOf table;
};

template <class Object, class Table>
IUnknown* tableOf(void* object) {
  return static_cast<Table*>(static_cast<Object*>(object));
}

// The interface query: searches `map` in order (IUnknown matches the first entry), stores the table
// and adds a reference through it. No match: null and E_NOINTERFACE. A null `out`: E_POINTER only.
HRESULT lookupInterface(void* object, const InterfaceMapEntry* map, REFIID riid, void** out);

}  // namespace qern::shell
