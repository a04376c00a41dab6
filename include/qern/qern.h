// What a host includes: the record header, the QERN interfaces, their identifiers, the module exports
// and QERNCreateInstance.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#define QERN_EXPORT
#else
#include "qern_platform.h"
#if defined(QERN_MODULE_BUILD)
#define QERN_EXPORT __attribute__((visibility("default")))
#else
#define QERN_EXPORT
#endif
#endif

// A decoded record header: four fields in this order, naturally aligned, no gaps.
typedef struct QERNHeaderDataTag {
  USHORT recordType;
  USHORT schema;
  ULONG byteValueLength;
  ULONG headerLength;
} QERNHeaderDataTag;

static_assert(sizeof(QERNHeaderDataTag) == 12, "QERNHeaderDataTag has no gaps");

inline constexpr CLSID CLSID_QERN = {0x2FB91224, 0xA4D2, 0x432F, {0x97, 0xDD, 0x79, 0xF3, 0x46, 0xB2, 0x81, 0xD3}};
inline constexpr IID IID_ISQERN = {0x838D43C3, 0x15DF, 0x4C99, {0xB5, 0x3C, 0xC3, 0x2A, 0x3A, 0x48, 0x82, 0x7B}};
inline constexpr IID IID_ISQERN2 = {0xA03AA9A5, 0x814D, 0x4665, {0x81, 0x4C, 0xC5, 0xAC, 0x6D, 0x7E, 0x55, 0xBA}};
inline constexpr IID IID_ISQERN3 = {0x1D1E4298, 0xAC32, 0x4808, {0x9F, 0xEC, 0x12, 0x08, 0xCD, 0x47, 0x50, 0xFC}};
inline constexpr GUID LIBID_BrelmarkQERNLib = {0x673C0B8C, 0x23EA, 0x4686, {0x9D, 0xFE, 0x03, 0x69, 0x9D, 0xBA, 0x38, 0x20}};

// Reading and writing record streams; slots 3 to 56 of the interface table.
struct ISQERN : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE UnreadBytesForCurRec(ULONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE startRecord(USHORT recordType_, USHORT schema) = 0;
  virtual HRESULT STDMETHODCALLTYPE endRecord() = 0;
  virtual HRESULT STDMETHODCALLTYPE Size(ULONG* pVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE initRead(BYTE* bStream, ULONG ulLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE close() = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE seek(LONG byteLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadBlock(BYTE* buffer, ULONG blockSize, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT* vtParam, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadDateTime(DATE* date, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadTime(DATE* date, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadTwip(LONG* td, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadTwipPoint(LONG* tpx, LONG* tpy, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadTwipRect(LONG* trTop, LONG* trBottom, LONG* trLeft, LONG* trRight,
                                                 VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadTwipSize(LONG* tscx, LONG* tscy, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadEnum(INT* e, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadDouble(DOUBLE* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadFloat(FLOAT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadBSTR(BSTR* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadByte(BYTE* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadLong(LONG* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadULong(ULONG* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadShort(SHORT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadUShort(USHORT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadDate(DATE* date, VARIANT_BOOL* isEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadChar(BYTE* aVal, VARIANT_BOOL* isEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadSChar(CHAR* aVal, VARIANT_BOOL* isEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE load8_16(USHORT* aVal, VARIANT_BOOL* isEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE load16_32(ULONG* aVal, VARIANT_BOOL* isEnd) = 0;
  virtual HRESULT STDMETHODCALLTYPE save16_8(SHORT aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE save32_16(LONG aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE initWrite() = 0;
  virtual HRESULT STDMETHODCALLTYPE saveByte(BYTE aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveBlock(BYTE* aBuf, ULONG ulLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveChar(BYTE aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveSChar(CHAR aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveDouble(DOUBLE aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveShort(SHORT aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveUShort(USHORT aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveLong(LONG aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveULong(ULONG aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveEnum(INT aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveBSTR(BSTR aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveDate(DATE aDate) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveTime(DATE aDate) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveDateTime(DATE aDate) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveTwip(LONG aVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveTwipSize(LONG tscx, LONG tscy) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveTwipPoint(LONG tpx, LONG tpy) = 0;
  virtual HRESULT STDMETHODCALLTYPE saveTwipRect(LONG trTop, LONG trBottom, LONG trLeft, LONG trRight) = 0;
  virtual HRESULT STDMETHODCALLTYPE init(IStream* pStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE getWriteBuf(BYTE** pBuf, ULONG* pcActual) = 0;
};

// Slots 57 and 58: reading over a host's memory handle, and decoding a nested header in place.
struct ISQERN2 : public ISQERN {
  virtual HRESULT STDMETHODCALLTYPE initRead2(BYTE* bStream, ULONG ulLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) = 0;
};

// Slot 59: a stored string delivered as UTF-16 to the host's sequential stream.
struct ISQERN3 : public ISQERN2 {
  virtual HRESULT STDMETHODCALLTYPE loadString(ISequentialStream* pStream, VARIANT_BOOL* vbIsEnd) = 0;
};

// The module's four entry points. Hosts create objects with QERNCreateInstance (qern/create.h). On
// Windows a host never calls these by name: the platform's own libraries export the same names, so a
// link by name reaches them instead of qern.dll.
extern "C" {
QERN_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow(void);
QERN_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
QERN_EXPORT HRESULT STDAPICALLTYPE DllRegisterServer(void);
QERN_EXPORT HRESULT STDAPICALLTYPE DllUnregisterServer(void);
}

#include "qern/create.h"
