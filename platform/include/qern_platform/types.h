// Base types, calling conventions and status codes of the platform, for POSIX builds.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(QERN_PLATFORM_BUILD)
#define QERN_PLATFORM_API __attribute__((visibility("default")))
#else
#define QERN_PLATFORM_API
#endif

#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define WINAPI
#define EXTERN_C extern "C"
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

typedef uint8_t BYTE;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int INT;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int BOOL;
typedef float FLOAT;
typedef double DOUBLE;
typedef size_t SIZE_T;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HINSTANCE;
typedef void* HMODULE;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;

// 16-bit text units, as the platform's wide strings are.
typedef char16_t OLECHAR;
typedef char16_t WCHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
#define OLESTR(str) u##str
#define L_OLE(str) u##str

typedef LONG HRESULT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define QERN_HRESULT(value) ((HRESULT)(uint32_t)(value))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL QERN_HRESULT(0x80004001u)
#define E_NOINTERFACE QERN_HRESULT(0x80004002u)
#define E_POINTER QERN_HRESULT(0x80004003u)
#define E_ABORT QERN_HRESULT(0x80004004u)
#define E_FAIL QERN_HRESULT(0x80004005u)
#define E_UNEXPECTED QERN_HRESULT(0x8000FFFFu)
#define E_ACCESSDENIED QERN_HRESULT(0x80070005u)
#define E_HANDLE QERN_HRESULT(0x80070006u)
#define E_OUTOFMEMORY QERN_HRESULT(0x8007000Eu)
#define E_INVALIDARG QERN_HRESULT(0x80070057u)
#define CLASS_E_NOAGGREGATION QERN_HRESULT(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE QERN_HRESULT(0x80040111u)
#define REGDB_E_CLASSNOTREG QERN_HRESULT(0x80040154u)
#define STG_E_INVALIDFUNCTION QERN_HRESULT(0x80030001u)
#define STG_E_FILENOTFOUND QERN_HRESULT(0x80030002u)
#define STG_E_ACCESSDENIED QERN_HRESULT(0x80030005u)
#define STG_E_INSUFFICIENTMEMORY QERN_HRESULT(0x80030008u)
#define STG_E_INVALIDPOINTER QERN_HRESULT(0x80030009u)
#define STG_E_READFAULT QERN_HRESULT(0x8003001Eu)
#define STG_E_WRITEFAULT QERN_HRESULT(0x8003001Du)
#define STG_E_SEEKERROR QERN_HRESULT(0x80030019u)
#define STG_E_MEDIUMFULL QERN_HRESULT(0x80030070u)
#define STG_E_INVALIDFLAG QERN_HRESULT(0x800300FFu)
#define HRESULT_FROM_WIN32(code) \
  ((HRESULT)(code) <= 0 ? (HRESULT)(code) : QERN_HRESULT((((uint32_t)(code)) & 0xFFFFu) | 0x80070000u))

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;
