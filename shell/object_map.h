// The object map: the classes the module serves, one entry for QERN and an empty entry ending it.
#pragma once

#include "qern/qern.h"

namespace qern::shell {

// Creates a component object, alone (null outer) or inside an aggregate.
using ObjectCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);
// Creates the class object that hands creation requests to `creator`.
using ClassObjectCreator = HRESULT (*)(ObjectCreator creator, REFIID riid, void** out);
// Writes (non-zero) or removes (zero) the class's registry entries.
using RegistryUpdater = HRESULT (*)(BOOL bRegister);

struct ObjectMapEntry {
  const CLSID* clsid;  // null in the entry that ends the map
  RegistryUpdater updateRegistry;
  ClassObjectCreator createClassObject;
  ObjectCreator createObject;
  // The kept class object, holding the module's own reference; guarded by the class-object lookup.
  IUnknown* classObject;
};

// The module's map. The class-object slot is filled on the first request.
ObjectMapEntry* objectMap();

}  // namespace qern::shell
