// A host of the installed package written with the C++ host layer: nested records written with
// qern.hpp, their bytes checked, and read back through the record range and its nested records.
#include <cstdio>
#include <vector>

#include "qern/qern.hpp"

int main() {
  const qern::Apartment apartment;
  try {
    auto w = qern::Writer::create();
    {
      auto outer = w.record(12);
      outer.ushort(7);
      { outer.record(13).string("abc"); }
    }
    const std::vector<std::byte> bytes = w.vector();
    const std::vector<int> expected = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00};
    bool same = bytes.size() == expected.size();
    for (size_t i = 0; same && i < bytes.size(); ++i) same = static_cast<int>(bytes[i]) == expected[i];
    std::printf("%s written bytes are 40 0C 09 00 07 40 0D 04 61 62 63 00\n", same ? "ok  " : "FAIL");

    auto reader = qern::Reader::over(bytes);
    int found = 0;
    for (qern::Record rec : reader.records()) {
      if (rec.type() != 12 || rec.ushort() != 7) continue;
      for (qern::Record nested : rec.children()) found += nested.type() == 13 && nested.string() == "abc";
    }
    std::printf("%s read back: record 12 holding 7 and record 13 holding \"abc\"\n", found == 1 ? "ok  " : "FAIL");
    return same && found == 1 ? 0 : 1;
  } catch (const qern::Exception& e) {
    std::printf("FAIL %s\n", e.what());
    return 1;
  }
}
