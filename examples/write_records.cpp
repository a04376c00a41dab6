// Example host: writes a library of nested records with strings and dates to a file and shows its bytes.
//
//   write_records OUT.qern
//
// Record 1 (library): name, last update (date and time), then its books.
//   Record 2 (book): title, publication date, then its loans.
//     Record 3 (loan): borrower, due date.
#include <cstdio>

#include "example_support.h"

namespace {

// Appends one string to the open record; OLESTR("...") is the portable literal (L"..." is Windows-only).
void saveText(ISQERN3* qern, const OLECHAR* text) {
  BSTR value = SysAllocString(text);
  example::check(value ? qern->saveBSTR(value) : E_OUTOFMEMORY, "saveBSTR");
  SysFreeString(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_records OUT.qern\n");
    return 2;
  }
  example::Session qern;
  example::check(qern->initWrite(), "initWrite");

  example::check(qern->startRecord(1, 0x0550), "startRecord library");
  saveText(qern.get(), OLESTR("Stadtbibliothek Zürich"));
  example::check(qern->saveDateTime(example::dateOf(2024, 6, 21, 9, 30, 0)), "saveDateTime");

  example::check(qern->startRecord(2, 0x0550), "startRecord book");
  saveText(qern.get(), OLESTR("Die Uhr am Fluss"));
  example::check(qern->saveDate(example::dateOf(1924, 11, 20)), "saveDate");
  example::check(qern->startRecord(3, 0x0550), "startRecord loan");
  saveText(qern.get(), OLESTR("Zoë Keller"));
  example::check(qern->saveDate(example::dateOf(2024, 7, 5)), "saveDate");
  example::check(qern->endRecord(), "endRecord loan");
  example::check(qern->endRecord(), "endRecord book");

  example::check(qern->startRecord(2, 0x0550), "startRecord book");
  saveText(qern.get(), OLESTR("Años de niebla"));
  example::check(qern->saveDate(example::dateOf(1967, 5, 30)), "saveDate");
  example::check(qern->endRecord(), "endRecord book");

  example::check(qern->endRecord(), "endRecord library");

  BYTE* bytes = nullptr;
  ULONG count = 0;
  example::check(qern->getWriteBuf(&bytes, &count), "getWriteBuf");
  for (ULONG i = 0; i < count; ++i) std::printf("%02X%s", bytes[i], (i + 1) % 16 == 0 || i + 1 == count ? "\n" : " ");
  FILE* out = std::fopen(argv[1], "wb");
  const bool written = out && std::fwrite(bytes, 1, count, out) == count;
  if (out && std::fclose(out) != 0) std::perror(argv[1]);
  CoTaskMemFree(bytes);
  if (!written) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("wrote %lu bytes to %s\n", static_cast<unsigned long>(count), argv[1]);
  return 0;
}
