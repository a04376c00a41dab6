// A host of the installed component: creation, nested records written and read back.
#include <cstdio>
#include <cstring>
#include <vector>

#include "qern/qern.h"

namespace {

int failures = 0;

void check(bool condition, const char* what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
  if (!condition) ++failures;
}

// Record 12 holding the unsigned short 7 and record 13, which holds the terminated string "abc".
const std::vector<BYTE> kNestedRecords = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00};

void writeAndReadBack(ISQERN3* qern) {
  check(qern->initWrite() == S_OK, "initWrite");
  check(qern->startRecord(12, 0x0550) == S_OK, "startRecord 12");
  check(qern->saveUShort(7) == S_OK, "saveUShort 7");
  check(qern->startRecord(13, 0x0550) == S_OK, "startRecord 13");
  BSTR text = SysAllocString(OLESTR("abc"));
  check(qern->saveBSTR(text) == S_OK, "saveBSTR abc");
  SysFreeString(text);
  check(qern->endRecord() == S_OK, "endRecord 13");
  check(qern->endRecord() == S_OK, "endRecord 12");

  BYTE* bytes = nullptr;
  ULONG count = 0;
  check(qern->getWriteBuf(&bytes, &count) == S_OK, "getWriteBuf");
  check(bytes && std::vector<BYTE>(bytes, bytes + count) == kNestedRecords, "written bytes are 40 0C 09 00 07 40 0D 04 61 62 63 00");

  check(qern->initRead(bytes, count) == S_OK, "initRead");
  CoTaskMemFree(bytes);
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  check(qern->loadHeader(&header, &atEnd) == S_OK && !atEnd, "loadHeader");
  check(header.recordType == 12 && header.schema == 0x0550 && header.byteValueLength == 9 && header.headerLength == 3,
        "outer header: type 12, schema 0x0550, body 9, header 3");
  USHORT value = 0;
  check(qern->loadUShort(&value, &atEnd) == S_OK && value == 7 && !atEnd, "loadUShort 7");
  check(qern->readHeader(&header, &atEnd) == S_OK && !atEnd, "readHeader");
  check(header.recordType == 13 && header.byteValueLength == 4, "nested header: type 13, body 4");
  BSTR read = nullptr;
  check(qern->loadBSTR(&read, &atEnd) == S_OK, "loadBSTR");
  check(read && SysStringLen(read) == 3 && read[0] == u'a' && read[1] == u'b' && read[2] == u'c', "text abc");
  SysFreeString(read);
  check(qern->loadHeader(&header, &atEnd) == S_OK && atEnd, "end of data after the outer record");
}

// The platform layer's memory block and stream, used by the host directly: the object adopts the
// host's stream (init) and reads over the host's block without copying it (initRead2).
void readThroughPlatformStreams(ISQERN3* qern) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kNestedRecords.size());
  check(block != nullptr, "GlobalAlloc");
  if (!block) return;
  std::memcpy(GlobalLock(block), kNestedRecords.data(), kNestedRecords.size());
  GlobalUnlock(block);

  IStream* stream = nullptr;
  check(CreateStreamOnHGlobal(block, FALSE, &stream) == S_OK && stream, "CreateStreamOnHGlobal");
  if (stream) {
    check(qern->init(stream) == S_OK, "init with the host's stream");
    QERNHeaderDataTag header{};
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    check(qern->loadHeader(&header, &atEnd) == S_OK && !atEnd && header.recordType == 12, "loadHeader via init");
    ULONG size = 0;
    check(qern->Size(&size) == S_OK && size == kNestedRecords.size(), "Size of the host's stream");
    check(qern->close() == S_OK, "close");
    stream->Release();
  }

  check(qern->initRead2(static_cast<BYTE*>(block), 0) == S_OK, "initRead2 over the host's block");
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  check(qern->loadHeader(&header, &atEnd) == S_OK && header.byteValueLength == 9, "loadHeader via initRead2");
  check(qern->close() == S_OK, "close before freeing the block");
  check(GlobalFree(block) == nullptr, "GlobalFree");
}

}  // namespace

int main() {
#if defined(_WIN32)
  // A registered server needs the thread's component runtime.
  const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
#else
  // The module's own entry points are a POSIX host's to call; on Windows the platform's libraries
  // export the same names.
  check(DllCanUnloadNow() == S_OK, "unloadable before use");
#endif
  ISQERN3* qern = nullptr;
  check(QERNCreateInstance(IID_ISQERN3, reinterpret_cast<void**>(&qern)) == S_OK && qern, "QERNCreateInstance ISQERN3");
  if (!qern) return 1;
#if !defined(_WIN32)
  check(DllCanUnloadNow() == S_FALSE, "in use while an object lives");
#endif
  writeAndReadBack(qern);
  readThroughPlatformStreams(qern);
  check(qern->Release() == 0, "final Release");
#if defined(_WIN32)
  if (initialised) CoUninitialize();
#else
  check(DllCanUnloadNow() == S_OK, "unloadable after the last release");
#endif
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
