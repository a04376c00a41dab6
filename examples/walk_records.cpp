// Example host: reads the library that write_records wrote, walking nested records by their lengths.
//
//   walk_records IN.qern
//
// Bodies carry no tags: the reader knows from each record type which values come first, and finds
// the nested records after them by counting down the enclosing body's unread bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "example_support.h"

namespace {

// The current record's unread bytes; below zero when a read ran past the body.
long long unreadBytes(ISQERN3* qern) {
  ULONG unread = 0;
  example::check(qern->UnreadBytesForCurRec(&unread), "UnreadBytesForCurRec");
  return static_cast<LONG>(unread);
}

std::string loadText(ISQERN3* qern) {
  BSTR text = nullptr;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  example::check(qern->loadBSTR(&text, &atEnd), "loadBSTR");
  std::string result = example::textOf(text);
  SysFreeString(text);
  return result;
}

std::string loadDate(ISQERN3* qern, bool withTime) {
  DATE date = 0;
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  example::check(withTime ? qern->loadDateTime(&date, &atEnd) : qern->loadDate(&date, &atEnd), "loadDate");
  return example::textOf(date, withTime);
}

// The values a record of this type begins with, printed on one line.
void showValues(ISQERN3* qern, const QERNHeaderDataTag& header, int depth) {
  std::printf("%*s", 2 * depth, "");
  switch (header.recordType) {
    case 1: {
      const std::string name = loadText(qern);
      std::printf("library \"%s\", updated %s\n", name.c_str(), loadDate(qern, true).c_str());
      break;
    }
    case 2: {
      const std::string title = loadText(qern);
      std::printf("book \"%s\", published %s\n", title.c_str(), loadDate(qern, false).c_str());
      break;
    }
    case 3: {
      const std::string borrower = loadText(qern);
      std::printf("loan to \"%s\", due %s\n", borrower.c_str(), loadDate(qern, false).c_str());
      break;
    }
    default:
      std::printf("record %u of %lu bytes, unknown here\n", header.recordType,
                  static_cast<unsigned long>(header.byteValueLength));
  }
}

// The records nested in the body being read, until the unread count falls to bodyEnd, which is where
// the enclosing body ends. The parts of a body this reader does not know are passed over.
void walkNested(ISQERN3* qern, long long bodyEnd, int depth) {
  while (unreadBytes(qern) > bodyEnd) {
    QERNHeaderDataTag header{};
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    example::check(qern->readHeader(&header, &atEnd), "readHeader");
    if (atEnd) return;
    const long long nestedEnd = unreadBytes(qern) - header.byteValueLength;
    if (nestedEnd < bodyEnd) {
      std::fprintf(stderr, "damaged: a record of type %u is longer than the body it stands in\n", header.recordType);
      std::exit(1);
    }
    showValues(qern, header, depth);
    walkNested(qern, nestedEnd, depth + 1);
  }
  const long long rest = unreadBytes(qern) - bodyEnd;
  if (rest > 0) {
    std::vector<BYTE> skipped(static_cast<size_t>(rest));
    VARIANT_BOOL atEnd = VARIANT_FALSE;
    example::check(qern->loadBlock(skipped.data(), static_cast<ULONG>(rest), &atEnd), "loadBlock");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_records IN.qern\n");
    return 2;
  }
  std::vector<BYTE> bytes;
  if (FILE* in = std::fopen(argv[1], "rb")) {
    BYTE chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(in);
  } else {
    std::perror(argv[1]);
    return 1;
  }

  example::Session qern;
  BYTE none = 0;
  example::check(qern->initRead(bytes.empty() ? &none : bytes.data(), static_cast<ULONG>(bytes.size())), "initRead");
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  // loadHeader moves from one outermost record to the next, whatever was read of the one before.
  for (example::check(qern->loadHeader(&header, &atEnd), "loadHeader"); !atEnd;
       example::check(qern->loadHeader(&header, &atEnd), "loadHeader")) {
    showValues(qern.get(), header, 0);
    walkNested(qern.get(), 0, 1);
  }
  return 0;
}
