// The writers' header form and the reasons a header read from a stream differs from it.
#include "header_layout.h"

#include <gtest/gtest.h>

#include "tool_support.h"

namespace qern::tool {
namespace {

using testing::bytes;
using testing::hex;

TEST(HeaderLayout, WriterHeaderMatchesTheFormatsWorkedExamples) {
  struct Case {
    uint16_t type;
    uint16_t schema;
    uint32_t length;
    const char* header;
  };
  const Case cases[] = {
      {12, 0x0550, 2, "40 0c 02"},
      {12, 0x0551, 2, "60 0c 05 51 02"},
      {2000, 0x0551, 3, "64 00 07 d0 05 51 03"},
      {2000, 0x0550, 0, "04 00 07 d0"},
      {5, 0x0550, 0, "00 05"},
      {1023, 0x0550, 0, "03 ff"},
      {1024, 0x0550, 0, "04 00 04 00"},
      {3, 0x0550, 255, "40 03 ff"},
      {3, 0x0550, 256, "80 03 01 00"},
      {3, 0x0550, 65535, "80 03 ff ff"},
      {3, 0x0550, 65536, "c0 03 00 01 00 00"},
      {1, 0x8000, 0, "20 01 80 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(hex(writerHeader(c.type, c.schema, c.length)), c.header);
  }
}

TEST(HeaderLayout, LayoutFollowsTheHeaderWord) {
  const HeaderLayout extended = headerLayout(0x6400);
  EXPECT_TRUE(extended.extended);
  EXPECT_TRUE(extended.schemaWord);
  EXPECT_EQ(extended.lengthSize, 1u);
  EXPECT_EQ(extended.headerLength, 7u);
  // Bit 10 together with type bits is the short form: no type word.
  const HeaderLayout shortForm = headerLayout(0x0405);
  EXPECT_FALSE(shortForm.extended);
  EXPECT_EQ(shortForm.headerLength, 2u);
  const HeaderLayout flags = headerLayout(0xF923);
  EXPECT_TRUE(flags.countedStrings);
  EXPECT_TRUE(flags.bit11);
  EXPECT_EQ(flags.lengthSize, 4u);
  EXPECT_EQ(flags.headerLength, 8u);
  EXPECT_EQ(headerFlags(flags), (std::vector<std::string>{"counted", "bit11"}));
}

TEST(HeaderLayout, DifferencesNameWhatTheWritersWouldWriteOtherwise) {
  struct Case {
    const char* header;
    uint16_t type;
    uint16_t schema;
    uint32_t length;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"40 0c 02", 12, 0x0550, 2, {}},
      {"64 00 07 d0 05 51 03", 2000, 0x0551, 3, {}},
      {"50 0c 02", 12, 0x0550, 2, {"countedStrings"}},
      {"48 05 02", 0x0805, 0x0550, 2, {"headerBit11"}},
      {"44 05 02", 0x0405, 0x0550, 2, {"typeBitsWithExtendedBit"}},
      {"04 00 00 05", 5, 0x0550, 0, {"extendedFormForShortType"}},
      {"60 0c 05 50 02", 12, 0x0550, 2, {"defaultSchemaWord"}},
      {"c0 0c 00 00 00 02", 12, 0x0550, 2, {"wideLengthField"}},
      {"40 0c 00", 12, 0x0550, 0, {"wideLengthField"}},
      {"f0 0c 05 50 00 00 00 02", 12, 0x0550, 2, {"countedStrings", "defaultSchemaWord", "wideLengthField"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(headerDifferences(bytes(c.header), c.type, c.schema, c.length), c.reasons);
  }
}

}  // namespace
}  // namespace qern::tool
