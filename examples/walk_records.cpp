// Example host: reads the library that write_records wrote, walking nested records by their lengths,
// through the C++ host layer (qern/qern.hpp).
//
//   walk_records IN.qern
//
// Bodies carry no tags: the reader knows from each record type which values come first, and finds
// the nested records after them by their lengths; what it does not know of a body is passed over.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "qern/qern.hpp"

namespace {

// "YYYY-MM-DD", and " hh:mm:ss" for a moment.
std::string textOf(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}
std::string textOf(std::chrono::sys_seconds moment) {
  const auto day = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{moment - day};
  char text[16];
  std::snprintf(text, sizeof text, " %02d:%02d:%02d", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return textOf(day) + text;
}

// The values a record of this type begins with, on one line, then its nested records.
void show(qern::Record rec, int depth) {
  std::printf("%*s", 2 * depth, "");
  switch (rec.type()) {
    case 1: {
      const std::string name = rec.string();
      std::printf("library \"%s\", updated %s\n", name.c_str(), textOf(rec.dateTime()).c_str());
      break;
    }
    case 2: {
      const std::string title = rec.string();
      std::printf("book \"%s\", published %s\n", title.c_str(), textOf(rec.date()).c_str());
      break;
    }
    case 3: {
      const std::string borrower = rec.string();
      std::printf("loan to \"%s\", due %s\n", borrower.c_str(), textOf(rec.date()).c_str());
      break;
    }
    default:
      std::printf("record %u of %lu bytes, unknown here\n", rec.type(), static_cast<unsigned long>(rec.bodyLength()));
  }
  for (qern::Record nested : rec.children()) show(nested, depth + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_records IN.qern\n");
    return 2;
  }
  std::vector<std::byte> bytes;
  if (FILE* in = std::fopen(argv[1], "rb")) {
    std::byte chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
  } else {
    std::perror(argv[1]);
    return 1;
  }

  const qern::Apartment apartment;
  try {
    auto reader = qern::Reader::over(bytes);
    // The range moves from one outermost record to the next, whatever was read of the one before.
    for (qern::Record rec : reader.records()) show(rec, 0);
    return 0;
  } catch (const qern::Exception& e) {
    std::fprintf(stderr, "damaged: %s\n", e.what());
    return 1;
  }
}
