// VARIANT initialisation and clearing: what a VARIANT owns is freed exactly once.
#include "qern_platform/automation.h"

namespace {

// The platform's status for a type tag it cannot clear.
constexpr HRESULT kBadVariantType = QERN_HRESULT(0x80020008u);

// Type tags whose value owns nothing: plain scalars, and any by-reference tag (the referent is not ours).
bool ownsNothing(VARTYPE vt) {
  if (vt & VT_BYREF) return true;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

}  // namespace

EXTERN_C void STDAPICALLTYPE VariantInit(VARIANT* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = 0;
  pvarg->wReserved2 = 0;
  pvarg->wReserved3 = 0;
}

// Frees a string, releases an object, then leaves VT_EMPTY. Array and record values cannot exist in
// this layer, so their tags (and unknown ones) are refused with the variant left unchanged.
EXTERN_C HRESULT STDAPICALLTYPE VariantClear(VARIANT* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      if (!ownsNothing(pvarg->vt)) return kBadVariantType;
      break;
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}
