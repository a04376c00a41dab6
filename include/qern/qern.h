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

// A decoded record header: four fields in this order, naturally aligned, no gaps. schema is 0x0550
// when the header carries no schema word; byteValueLength is the body's length, headerLength the bytes
// from the record's start to its body (its record occupies headerLength + byteValueLength bytes).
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
//
// Common to every method: nothing throws, results come through out-parameters. A load reads at the
// main stream's current position, lowers the current record's unread count by the bytes the stream
// delivered, and reports the end of the data by setting its flag (vbIsEnd or isEnd) with status S_OK;
// a null out-pointer or a missing main stream is E_UNEXPECTED unless a method says otherwise. A save
// appends to the innermost open record: E_UNEXPECTED when the record has no body stream, the stream's
// status when its Write fails, E_OUTOFMEMORY when it took fewer bytes. Values saved while no record
// is open are accepted and never reach the stream. One object serves one thread at a time.
struct ISQERN : public IUnknown {
  // The current record's body bytes not yet read (as its unsigned 32-bit pattern when a read ran past
  // the body). E_POINTER for a null pVal; needs no main stream.
  virtual HRESULT STDMETHODCALLTYPE UnreadBytesForCurRec(ULONG* pVal) = 0;
  // Skips whatever is left of the current record, whatever was read of it, and decodes the next
  // header at the same nesting level (the next sibling); the unread count becomes its body length.
  // At the end of the data: S_OK, *vbIsEnd set, all fields 0.
  virtual HRESULT STDMETHODCALLTYPE loadHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) = 0;
  // Opens a record inside the open one (or at the outermost level). A schema of 0x0550, the default
  // schema, is never written and reads back as 0x0550. E_FAIL when the nesting stack cannot grow.
  virtual HRESULT STDMETHODCALLTYPE startRecord(USHORT recordType_, USHORT schema) = 0;
  // Closes the innermost record: header and body go into its parent's body, or into the main stream at
  // the outermost level (E_POINTER without initWrite). On failure the record stays open. S_OK when none is open.
  virtual HRESULT STDMETHODCALLTYPE endRecord() = 0;
  // The whole main stream's size in bytes, independent of the position. E_POINTER, E_UNEXPECTED.
  virtual HRESULT STDMETHODCALLTYPE Size(ULONG* pVal) = 0;
  // Reads from a copy of the host's ulLength bytes (the host may free its buffer on return) and
  // rewinds. E_POINTER for a null bStream; E_OUTOFMEMORY when the copy cannot be made.
  virtual HRESULT STDMETHODCALLTYPE initRead(BYTE* bStream, ULONG ulLength) = 0;
  // Releases the main stream. Always S_OK.
  virtual HRESULT STDMETHODCALLTYPE close() = 0;
  // Back to the start of the main stream, unread count 0. E_FAIL without a main stream or when it cannot seek.
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;
  // Moves byteLength bytes from the current position (negative: back) and sets the unread count to 0,
  // so that the next loadHeader decodes a header there. E_FAIL before the start or without a main stream.
  virtual HRESULT STDMETHODCALLTYPE seek(LONG byteLength) = 0;
  // blockSize raw bytes into the host's buffer; bytes beyond those that arrived keep their contents.
  // blockSize 0 reads nothing and leaves the flag alone.
  virtual HRESULT STDMETHODCALLTYPE loadBlock(BYTE* buffer, ULONG blockSize, VARIANT_BOOL* vbIsEnd) = 0;
  // A value of the kind vtParam->vt names (VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_R8, VT_DATE as
  // a date alone, VT_BSTR), into its value field. E_UNEXPECTED for any other type, E_NOTIMPL for VT_R4.
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT* vtParam, VARIANT_BOOL* vbIsEnd) = 0;
  // An 8-byte date and time (day number, then seconds since midnight) as a DATE.
  virtual HRESULT STDMETHODCALLTYPE loadDateTime(DATE* date, VARIANT_BOOL* vbIsEnd) = 0;
  // A 4-byte time of day (seconds since midnight) as a DATE.
  virtual HRESULT STDMETHODCALLTYPE loadTime(DATE* date, VARIANT_BOOL* vbIsEnd) = 0;
  // A twip in the 16/32 compact form (2 or 4 bytes); 0 when it did not arrive whole, never negative.
  virtual HRESULT STDMETHODCALLTYPE loadTwip(LONG* td, VARIANT_BOOL* vbIsEnd) = 0;
  // Two twips, x then y; the flag tells whether the last of them came up short.
  virtual HRESULT STDMETHODCALLTYPE loadTwipPoint(LONG* tpx, LONG* tpy, VARIANT_BOOL* vbIsEnd) = 0;
  // Four twips stored left, top, right, bottom (not the parameters' order). E_POINTER (not
  // E_UNEXPECTED) for a null out-pointer.
  virtual HRESULT STDMETHODCALLTYPE loadTwipRect(LONG* trTop, LONG* trBottom, LONG* trLeft, LONG* trRight,
                                                 VARIANT_BOOL* vbIsEnd) = 0;
  // Two twips, cx then cy.
  virtual HRESULT STDMETHODCALLTYPE loadTwipSize(LONG* tscx, LONG* tscy, VARIANT_BOOL* vbIsEnd) = 0;
  // An enumeration in the 8/16 compact form (1 or 2 bytes), 0 to 32767.
  virtual HRESULT STDMETHODCALLTYPE loadEnum(INT* e, VARIANT_BOOL* vbIsEnd) = 0;
  // An 8-byte big-endian IEEE double; returns the stream's own success status.
  virtual HRESULT STDMETHODCALLTYPE loadDouble(DOUBLE* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // The format stores no single-precision value: always E_NOTIMPL, nothing written.
  virtual HRESULT STDMETHODCALLTYPE loadFloat(FLOAT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // A stored string as a new BSTR the host frees with SysFreeString; an empty stored string gives a
  // null BSTR. Malformed UTF-8 is decoded leniently (unexpected characters, never an error). E_FAIL at
  // the end of the data (the flag stays clear); E_OUTOFMEMORY when the copy cannot be made.
  virtual HRESULT STDMETHODCALLTYPE loadBSTR(BSTR* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // One byte.
  virtual HRESULT STDMETHODCALLTYPE loadByte(BYTE* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // 4 bytes big-endian, signed. After a short read the bytes that arrived are the high ones.
  virtual HRESULT STDMETHODCALLTYPE loadLong(LONG* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // 4 bytes big-endian, unsigned; a failing stream gives E_FAIL, not the stream's status.
  virtual HRESULT STDMETHODCALLTYPE loadULong(ULONG* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // 2 bytes big-endian, signed.
  virtual HRESULT STDMETHODCALLTYPE loadShort(SHORT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // 2 bytes big-endian, unsigned.
  virtual HRESULT STDMETHODCALLTYPE loadUShort(USHORT* aVal, VARIANT_BOOL* vbIsEnd) = 0;
  // A 4-byte date (day number) as a DATE at midnight.
  virtual HRESULT STDMETHODCALLTYPE loadDate(DATE* date, VARIANT_BOOL* isEnd) = 0;
  // One byte (the same as loadByte).
  virtual HRESULT STDMETHODCALLTYPE loadChar(BYTE* aVal, VARIANT_BOOL* isEnd) = 0;
  // One byte, signed.
  virtual HRESULT STDMETHODCALLTYPE loadSChar(CHAR* aVal, VARIANT_BOOL* isEnd) = 0;
  // The 8/16 compact form: 1 byte for 0 to 127, 2 bytes up to 32767; 0 when it did not arrive whole.
  virtual HRESULT STDMETHODCALLTYPE load8_16(USHORT* aVal, VARIANT_BOOL* isEnd) = 0;
  // The 16/32 compact form: 2 bytes for 0 to 32767, 4 bytes up to 2147483647.
  virtual HRESULT STDMETHODCALLTYPE load16_32(ULONG* aVal, VARIANT_BOOL* isEnd) = 0;
  // The 8/16 compact form; a negative value is stored as 0.
  virtual HRESULT STDMETHODCALLTYPE save16_8(SHORT aVal) = 0;
  // The 16/32 compact form; a negative value is stored as 0.
  virtual HRESULT STDMETHODCALLTYPE save32_16(LONG aVal) = 0;
  // Starts a new, empty main stream for writing; records still open stay open.
  virtual HRESULT STDMETHODCALLTYPE initWrite() = 0;
  // One byte.
  virtual HRESULT STDMETHODCALLTYPE saveByte(BYTE aVal) = 0;
  // ulLength raw bytes; their count is not stored, the reader names it. E_POINTER for a null aBuf.
  virtual HRESULT STDMETHODCALLTYPE saveBlock(BYTE* aBuf, ULONG ulLength) = 0;
  // One byte.
  virtual HRESULT STDMETHODCALLTYPE saveChar(BYTE aVal) = 0;
  // One byte, signed.
  virtual HRESULT STDMETHODCALLTYPE saveSChar(CHAR aVal) = 0;
  // 8 bytes, the IEEE double's bit pattern, most significant byte first.
  virtual HRESULT STDMETHODCALLTYPE saveDouble(DOUBLE aVal) = 0;
  // 2 bytes big-endian.
  virtual HRESULT STDMETHODCALLTYPE saveShort(SHORT aVal) = 0;
  // 2 bytes big-endian.
  virtual HRESULT STDMETHODCALLTYPE saveUShort(USHORT aVal) = 0;
  // 4 bytes big-endian.
  virtual HRESULT STDMETHODCALLTYPE saveLong(LONG aVal) = 0;
  // 4 bytes big-endian.
  virtual HRESULT STDMETHODCALLTYPE saveULong(ULONG aVal) = 0;
  // The low 16 bits in the 8/16 compact form; a value whose low 16 bits are negative is stored as 0.
  virtual HRESULT STDMETHODCALLTYPE saveEnum(INT aVal) = 0;
  // The text as UTF-8 and a zero byte (a null BSTR is the empty text). The host keeps aVal.
  virtual HRESULT STDMETHODCALLTYPE saveBSTR(BSTR aVal) = 0;
  // The date part as a 4-byte day number; the time of day is dropped.
  virtual HRESULT STDMETHODCALLTYPE saveDate(DATE aDate) = 0;
  // The time of day as 4 bytes of seconds since midnight; the date and the milliseconds are dropped.
  virtual HRESULT STDMETHODCALLTYPE saveTime(DATE aDate) = 0;
  // The day number, then the seconds since midnight: 8 bytes.
  virtual HRESULT STDMETHODCALLTYPE saveDateTime(DATE aDate) = 0;
  // A twip in the 16/32 compact form; a negative value is stored as 0.
  virtual HRESULT STDMETHODCALLTYPE saveTwip(LONG aVal) = 0;
  // Two twips, cx then cy; E_FAIL when the first cannot be written.
  virtual HRESULT STDMETHODCALLTYPE saveTwipSize(LONG tscx, LONG tscy) = 0;
  // Two twips, x then y; E_FAIL when the first cannot be written.
  virtual HRESULT STDMETHODCALLTYPE saveTwipPoint(LONG tpx, LONG tpy) = 0;
  // Four twips in the stored order left, top, right, bottom; E_FAIL when one of the first three fails.
  virtual HRESULT STDMETHODCALLTYPE saveTwipRect(LONG trTop, LONG trBottom, LONG trLeft, LONG trRight) = 0;
  // Reads from the host's stream, holding a reference to it until the next init*/close/Release, and
  // rewinds it. E_POINTER for a null pStream.
  virtual HRESULT STDMETHODCALLTYPE init(IStream* pStream) = 0;
  // The whole main stream in a new buffer the host frees with CoTaskMemFree, however the call ends
  // once *pBuf is set; the position is kept, so it may be called during a write. E_POINTER, E_UNEXPECTED.
  virtual HRESULT STDMETHODCALLTYPE getWriteBuf(BYTE** pBuf, ULONG* pcActual) = 0;
};

// Slots 57 and 58: reading over a host's memory handle, and decoding a nested header in place.
struct ISQERN2 : public ISQERN {
  // Reads in place from the host's global memory handle (HGLOBAL), passed as bStream; the stream's size is
  // the block's, ulLength is not used. Nothing is copied: the host keeps the block unchanged until the
  // main stream is released (close, another init*, Release) and then frees it itself.
  virtual HRESULT STDMETHODCALLTYPE initRead2(BYTE* bStream, ULONG ulLength) = 0;
  // Decodes the header at the current position without skipping anything: inside a body, the header of
  // a nested record. The enclosing record's unread count goes on counting down through it.
  virtual HRESULT STDMETHODCALLTYPE readHeader(QERNHeaderDataTag* hdr, VARIANT_BOOL* vbIsEnd) = 0;
};

// Slot 59: a stored string delivered as UTF-16 to the host's sequential stream.
struct ISQERN3 : public ISQERN2 {
  // Writes the text's UTF-16 units and one zero unit to pStream in one Write; the string form is the
  // one the last decoded header declared. E_FAIL at the end of the data; decoding as for loadBSTR.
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
