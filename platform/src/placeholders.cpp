// Placeholder bodies for the platform layer, replaced file by file as each part is written.
#include "qern_platform.h"

EXTERN_C BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* /*psz*/) { return {}; }
EXTERN_C BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* /*strIn*/, UINT /*ui*/) { return {}; }
EXTERN_C BSTR STDAPICALLTYPE SysAllocStringByteLen(LPCSTR /*psz*/, UINT /*len*/) { return {}; }
EXTERN_C void STDAPICALLTYPE SysFreeString(BSTR /*bstrString*/) { }
EXTERN_C UINT STDAPICALLTYPE SysStringLen(BSTR /*pbstr*/) { return {}; }
EXTERN_C UINT STDAPICALLTYPE SysStringByteLen(BSTR /*bstr*/) { return {}; }
EXTERN_C void STDAPICALLTYPE VariantInit(VARIANT* /*pvarg*/) { }
EXTERN_C HRESULT STDAPICALLTYPE VariantClear(VARIANT* /*pvarg*/) { return {}; }
EXTERN_C INT STDAPICALLTYPE SystemTimeToVariantTime(SYSTEMTIME* /*lpSystemTime*/, DOUBLE* /*pvtime*/) { return {}; }
EXTERN_C INT STDAPICALLTYPE VariantTimeToSystemTime(DOUBLE /*vtime*/, SYSTEMTIME* /*lpSystemTime*/) { return {}; }
EXTERN_C HGLOBAL WINAPI GlobalAlloc(UINT /*uFlags*/, SIZE_T /*dwBytes*/) { return {}; }
EXTERN_C HGLOBAL WINAPI GlobalReAlloc(HGLOBAL /*hMem*/, SIZE_T /*dwBytes*/, UINT /*uFlags*/) { return {}; }
EXTERN_C LPVOID WINAPI GlobalLock(HGLOBAL /*hMem*/) { return {}; }
EXTERN_C BOOL WINAPI GlobalUnlock(HGLOBAL /*hMem*/) { return {}; }
EXTERN_C SIZE_T WINAPI GlobalSize(HGLOBAL /*hMem*/) { return {}; }
EXTERN_C HGLOBAL WINAPI GlobalFree(HGLOBAL /*hMem*/) { return {}; }
EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T /*cb*/) { return {}; }
EXTERN_C LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID /*pv*/, SIZE_T /*cb*/) { return {}; }
EXTERN_C void STDAPICALLTYPE CoTaskMemFree(LPVOID /*pv*/) { }
EXTERN_C HRESULT STDAPICALLTYPE CreateStreamOnHGlobal(HGLOBAL /*hGlobal*/, BOOL /*fDeleteOnRelease*/, IStream** /*ppstm*/) { return {}; }
EXTERN_C HRESULT STDAPICALLTYPE GetHGlobalFromStream(IStream* /*pstm*/, HGLOBAL* /*phglobal*/) { return {}; }
EXTERN_C LONG InterlockedIncrement(LONG volatile* /*addend*/) { return {}; }
EXTERN_C LONG InterlockedDecrement(LONG volatile* /*addend*/) { return {}; }
