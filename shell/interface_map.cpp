// The interface query shared by the component object and the class object.
#include "shell/interface_map.h"

namespace qern::shell {

HRESULT lookupInterface(void* object, const InterfaceMapEntry* map, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  const bool wantsIdentity = IsEqualIID(riid, IID_IUnknown);
  for (const InterfaceMapEntry* entry = map; entry->iid; ++entry) {
    if (IsEqualIID(riid, *entry->iid) || (wantsIdentity && entry == map)) {
      IUnknown* table = entry->table(object);
      *out = table;
      table->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace qern::shell
