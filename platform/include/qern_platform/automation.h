// Automation types: BSTR, VARIANT, VARIANT_BOOL, DATE, SYSTEMTIME and their conversions.
#pragma once

#include "qern_platform/unknown.h"

typedef OLECHAR* BSTR;
typedef short VARIANT_BOOL;
typedef double DATE;
typedef unsigned short VARTYPE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_RECORD = 36,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_TYPEMASK = 0x0FFF
};

typedef union tagCY {
  struct {
    ULONG Lo;
    LONG Hi;
  } s;
  LONGLONG int64;
} CY;

typedef struct tagDEC {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
} DECIMAL;

// The platform's layout: the type tag and three reserved words, then an 8-byte value union
// (16 bytes on 32-bit targets, 24 on 64-bit ones because of the record pair).
typedef struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        DOUBLE* pdblVal;
        BSTR* pbstrVal;
        struct tagVARIANT* pvarVal;
        PVOID byref;
        struct {
          PVOID pvRecord;
          IUnknown* pRecInfo;
        } brecVal;
      };
    };
    DECIMAL decVal;
  };
} VARIANT;
typedef VARIANT VARIANTARG;

#define V_VT(X) ((X)->vt)
#define V_I1(X) ((X)->cVal)
#define V_UI1(X) ((X)->bVal)
#define V_I2(X) ((X)->iVal)
#define V_UI2(X) ((X)->uiVal)
#define V_I4(X) ((X)->lVal)
#define V_UI4(X) ((X)->ulVal)
#define V_I8(X) ((X)->llVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_BYREF(X) ((X)->byref)

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME;

EXTERN_C QERN_PLATFORM_API BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz);
EXTERN_C QERN_PLATFORM_API BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui);
EXTERN_C QERN_PLATFORM_API BSTR STDAPICALLTYPE SysAllocStringByteLen(LPCSTR psz, UINT len);
EXTERN_C QERN_PLATFORM_API void STDAPICALLTYPE SysFreeString(BSTR bstrString);
EXTERN_C QERN_PLATFORM_API UINT STDAPICALLTYPE SysStringLen(BSTR pbstr);
EXTERN_C QERN_PLATFORM_API UINT STDAPICALLTYPE SysStringByteLen(BSTR bstr);

EXTERN_C QERN_PLATFORM_API void STDAPICALLTYPE VariantInit(VARIANT* pvarg);
EXTERN_C QERN_PLATFORM_API HRESULT STDAPICALLTYPE VariantClear(VARIANT* pvarg);

EXTERN_C QERN_PLATFORM_API INT STDAPICALLTYPE SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DOUBLE* pvtime);
EXTERN_C QERN_PLATFORM_API INT STDAPICALLTYPE VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime);
