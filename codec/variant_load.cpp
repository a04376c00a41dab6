// load: reading the next value by a VARIANT's type.
#include "codec/codec.h"

namespace qern {

// The whole 16-bit type field chooses the load, so a type with a modifier bit (by reference, array)
// matches nothing. The chosen load fills only its own width of the value field; the type field and,
// where no load runs, the flag are never touched.
HRESULT STDMETHODCALLTYPE Codec::load(VARIANT* vtParam, VARIANT_BOOL* vbIsEnd) {
  if (!vtParam || !vbIsEnd || !mainStream_) return E_UNEXPECTED;
  switch (V_VT(vtParam)) {
    case VT_I2:
      return loadShort(&V_I2(vtParam), vbIsEnd);
    case VT_I4:
      return loadLong(&V_I4(vtParam), vbIsEnd);
    case VT_R4:
      return loadFloat(&V_R4(vtParam), vbIsEnd);
    case VT_R8:
      return loadDouble(&V_R8(vtParam), vbIsEnd);
    case VT_DATE:
      return loadDate(&V_DATE(vtParam), vbIsEnd);
    case VT_BSTR: {
      // The string the field held before stays the caller's: it is overwritten, not freed.
      BSTR text = nullptr;
      const HRESULT status = loadBSTR(&text, vbIsEnd);
      if (SUCCEEDED(status)) {
        V_BSTR(vtParam) = text;
      } else {
        SysFreeString(text);
      }
      return status;
    }
    case VT_I1:
      return loadChar(&V_UI1(vtParam), vbIsEnd);
    case VT_UI1:
      return loadByte(&V_UI1(vtParam), vbIsEnd);
    case VT_UI2:
      return loadUShort(&V_UI2(vtParam), vbIsEnd);
    case VT_UI4:
      return loadULong(&V_UI4(vtParam), vbIsEnd);
    default:
      return E_UNEXPECTED;
  }
}

}  // namespace qern
