// Example host on the raw interface (qern/qern.h, no host layer): reads a large record file through
// a file stream, so that it never sits in memory whole.
//
//   read_large_file FILE [COUNT]
//
// First writes FILE with COUNT records (default 1000000) of type 7, each holding its number as an
// unsigned long, a batch at a time; then opens FILE as a stream, walks every record and adds up the
// numbers.
#include <cstdio>
#include <cstdlib>

#include "example_support.h"
#if defined(_WIN32)
// SHCreateStreamOnFileEx lives in the platform's shell library there (link shlwapi); the POSIX
// platform layer declares it with the rest.
#include <shlwapi.h>
#endif

namespace {

constexpr ULONG kBatch = 10000;

bool writeFile(ISQERN3* qern, const char* path, ULONG count) {
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  bool written = true;
  for (ULONG first = 0; first < count && written; first += kBatch) {
    example::check(qern->initWrite(), "initWrite");
    for (ULONG n = first; n < count && n < first + kBatch; ++n) {
      example::check(qern->startRecord(7, 0x0550), "startRecord");
      example::check(qern->saveULong(n), "saveULong");
      example::check(qern->endRecord(), "endRecord");
    }
    BYTE* bytes = nullptr;
    ULONG size = 0;
    example::check(qern->getWriteBuf(&bytes, &size), "getWriteBuf");
    written = std::fwrite(bytes, 1, size, out) == size;
    CoTaskMemFree(bytes);
  }
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: read_large_file FILE [COUNT]\n");
    return 2;
  }
  const ULONG count = argc == 3 ? static_cast<ULONG>(std::strtoul(argv[2], nullptr, 10)) : 1000000;
  example::Session qern;
  if (!writeFile(qern.get(), argv[1], count)) {
    std::perror(argv[1]);
    return 1;
  }

  IStream* file = nullptr;
  example::check(SHCreateStreamOnFileEx(example::wideOf(argv[1]).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                        FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &file),
                 "SHCreateStreamOnFileEx");
  // The object holds its own reference to the stream until the next init or close.
  const HRESULT bound = qern->init(file);
  file->Release();
  example::check(bound, "init");

  ULONG size = 0;
  example::check(qern->Size(&size), "Size");
  ULONG records = 0;
  unsigned long long sum = 0;
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  for (example::check(qern->loadHeader(&header, &atEnd), "loadHeader"); !atEnd;
       example::check(qern->loadHeader(&header, &atEnd), "loadHeader")) {
    ULONG value = 0;
    if (header.recordType == 7) example::check(qern->loadULong(&value, &atEnd), "loadULong");
    sum += value;
    ++records;
  }
  example::check(qern->close(), "close");
  std::printf("%lu records in %lu bytes, numbers adding up to %llu\n", static_cast<unsigned long>(records),
              static_cast<unsigned long>(size), sum);
  return records == count && sum == static_cast<unsigned long long>(count) * (count - 1) / 2 ? 0 : 1;
}
