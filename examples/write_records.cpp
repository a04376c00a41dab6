// Example host: writes a library of nested records with strings and dates to a file and shows its
// bytes, through the C++ host layer (qern/qern.hpp).
//
//   write_records OUT.qern
//
// Record 1 (library): name, last update (date and time), then its books.
//   Record 2 (book): title, publication date, then its loans.
//     Record 3 (loan): borrower, due date.
#include <chrono>
#include <cstdio>

#include "qern/qern.hpp"

int main(int argc, char** argv) {
  using namespace std::chrono;
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_records OUT.qern\n");
    return 2;
  }
  const qern::Apartment apartment;
  try {
    auto w = qern::Writer::create();
    {
      auto library = w.record(1);  // each record closes at the end of its scope
      library.string(u"Stadtbibliothek Zürich").dateTime(sys_days{year{2024} / 6 / 21} + 9h + 30min);
      {
        auto book = library.record(2);
        book.string(u"Die Uhr am Fluss").date(year{1924} / 11 / 20);
        { book.record(3).string(u"Zoë Keller").date(year{2024} / 7 / 5); }
      }
      { library.record(2).string(u"Años de niebla").date(year{1967} / 5 / 30); }
    }
    const qern::Buffer bytes = w.bytes();
    const std::span<const std::byte> all = bytes.bytes();
    for (size_t i = 0; i < all.size(); ++i)
      std::printf("%02X%s", static_cast<unsigned>(all[i]), (i + 1) % 16 == 0 || i + 1 == all.size() ? "\n" : " ");
    FILE* out = std::fopen(argv[1], "wb");
    const bool written = out && std::fwrite(all.data(), 1, all.size(), out) == all.size();
    if ((out && std::fclose(out) != 0) || !written) {
      std::perror(argv[1]);
      return 1;
    }
    std::printf("wrote %lu bytes to %s\n", static_cast<unsigned long>(all.size()), argv[1]);
    return 0;
  } catch (const qern::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
