// Checks a host runs on a QERN object through the interface alone, calling no platform function.
#pragma once

#include <cstdio>

#include "qern/qern.h"

namespace qern_host {

// Writes record 12 (the unsigned short 7, then record 13 holding the long -2) and reads a fixed
// stream of the same shape back; prints each check and returns the number that failed.
inline int runComponentChecks(ISQERN3* qern) {
  int failures = 0;
  const auto check = [&failures](bool condition, const char* what) {
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what);
    if (!condition) ++failures;
  };
  check(qern->initWrite() == S_OK, "initWrite");
  check(qern->startRecord(12, 0x0550) == S_OK && qern->saveUShort(7) == S_OK, "record 12 with 7");
  check(qern->startRecord(13, 0x0550) == S_OK && qern->saveLong(-2) == S_OK, "record 13 with -2");
  check(qern->endRecord() == S_OK && qern->endRecord() == S_OK, "both records closed");
  ULONG size = 0;
  check(qern->Size(&size) == S_OK && size == 12, "12 bytes written");
  check(qern->close() == S_OK, "close discards the written stream");

  BYTE stream[] = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0xFF, 0xFF, 0xFF, 0xFE};
  check(qern->initRead(stream, sizeof stream) == S_OK, "initRead");
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  check(qern->loadHeader(&header, &atEnd) == S_OK && !atEnd && header.recordType == 12 &&
            header.byteValueLength == 9,
        "outer header: type 12, body 9");
  USHORT value = 0;
  check(qern->loadUShort(&value, &atEnd) == S_OK && value == 7, "loadUShort 7");
  check(qern->readHeader(&header, &atEnd) == S_OK && header.recordType == 13 && header.byteValueLength == 4,
        "nested header: type 13, body 4");
  LONG number = 0;
  check(qern->loadLong(&number, &atEnd) == S_OK && number == -2, "loadLong -2");
  check(qern->loadHeader(&header, &atEnd) == S_OK && atEnd, "end of data");
  check(qern->close() == S_OK, "close");
  return failures;
}

}  // namespace qern_host
