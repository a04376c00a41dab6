// Module services: initialisation and termination, class-object lookup, server registration.
#pragma once

#include "shell/object_map.h"

namespace qern::shell {

// Records the handle and the map and sets the module count to 0; always S_OK.
HRESULT initializeModule(HINSTANCE instance, ObjectMapEntry* map);
// Releases every kept class object once and forgets the map; later lookups find no class.
void terminateModule();

// The lookup over the map recorded by initialisation.
HRESULT getClassObject(REFCLSID rclsid, REFIID riid, void** out);
// Every class's registry-update routine with register set, then, if asked, the type library.
HRESULT registerServer(BOOL withTypeLibrary);
// The same with register cleared, then the type library's registration removed, if asked.
HRESULT unregisterServer(BOOL withTypeLibrary);

// The services over a given map, which the module's own map and the tests use alike.

// The first request for a class makes its class object (asked for IUnknown) and keeps it in the
// entry; concurrent first requests make it once, and a failed making leaves the slot empty for the
// next request. Every request is answered by the kept class object's QueryInterface.
// Another class: CLASS_E_CLASSNOTAVAILABLE. Null `out`: E_POINTER.
HRESULT lookupClassObject(ObjectMapEntry* map, REFCLSID rclsid, REFIID riid, void** out);
void releaseClassObjects(ObjectMapEntry* map);
// Runs each entry's registry-update routine; stops at the first failure and returns it.
HRESULT updateClassRegistrations(const ObjectMapEntry* map, BOOL bRegister);

}  // namespace qern::shell
