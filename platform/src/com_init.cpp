// The per-thread count behind CoInitializeEx and CoUninitialize.
#include "qern_platform/com_init.h"

namespace {

thread_local unsigned long initialisations = 0;

}  // namespace

EXTERN_C HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID, DWORD) { return initialisations++ == 0 ? S_OK : S_FALSE; }

EXTERN_C void STDAPICALLTYPE CoUninitialize(void) {
  if (initialisations > 0) --initialisations;
}
