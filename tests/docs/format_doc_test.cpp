// docs/format.md's worked example against the component: the bytes it writes and what it reads back.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/shell_test_support.h"
#include "tests/support/written_bytes.h"

namespace {

using qern::ComRef;
using Bytes = std::vector<BYTE>;

// The leading hex byte pairs of each line between the worked example's two markers.
Bytes workedExampleBytes() {
  std::ifstream file(QERN_SOURCE_DIR "/docs/format.md");
  std::string line;
  bool inside = false;
  Bytes bytes;
  while (std::getline(file, line)) {
    if (line.rfind("<!-- worked example", 0) == 0) inside = true;
    if (line.rfind("<!-- end of worked example", 0) == 0) break;
    if (!inside || line.rfind("```", 0) == 0 || line.rfind("<!--", 0) == 0) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word && word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0])) &&
           std::isxdigit(static_cast<unsigned char>(word[1]))) {
      bytes.push_back(static_cast<BYTE>(std::stoul(word, nullptr, 16)));
    }
  }
  return bytes;
}

DATE dateOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME fields = {};
  fields.wYear = year;
  fields.wMonth = month;
  fields.wDay = day;
  fields.wHour = hour;
  fields.wMinute = minute;
  fields.wSecond = second;
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&fields, &date));
  return date;
}

class FormatDocument : public ::testing::Test {
 protected:
  ComRef<ISQERN3> qern_ = qern::testing::createAlone<ISQERN3>(IID_ISQERN3);
};

TEST_F(FormatDocument, TheWorkedExampleIsWhatTheComponentWrites) {
  const Bytes documented = workedExampleBytes();
  ASSERT_EQ(documented.size(), 25u) << "the worked example in docs/format.md has 25 bytes";
  ASSERT_TRUE(qern_);
  ASSERT_EQ(qern_->initWrite(), S_OK);
  ASSERT_EQ(qern_->startRecord(1, 0x0550), S_OK);
  BSTR text = SysAllocString(OLESTR("Zo\u00EB"));
  ASSERT_EQ(qern_->saveBSTR(text), S_OK);
  SysFreeString(text);
  ASSERT_EQ(qern_->saveDate(dateOf(2024, 7, 5, 0, 0, 0)), S_OK);
  ASSERT_EQ(qern_->startRecord(2000, 0x0551), S_OK);
  ASSERT_EQ(qern_->saveUShort(7), S_OK);
  ASSERT_EQ(qern_->saveTime(dateOf(1899, 12, 30, 9, 30, 0)), S_OK);
  ASSERT_EQ(qern_->endRecord(), S_OK);
  ASSERT_EQ(qern_->endRecord(), S_OK);
  EXPECT_EQ(qern::testing::writtenBytes(*qern_.get()), documented);
}

TEST_F(FormatDocument, TheWorkedExampleReadsBackAsDescribed) {
  Bytes bytes = workedExampleBytes();
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(qern_);
  ASSERT_EQ(qern_->initRead(bytes.data(), static_cast<ULONG>(bytes.size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  ASSERT_EQ(qern_->loadHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(header.recordType, 1);
  EXPECT_EQ(header.schema, 0x0550);
  EXPECT_EQ(header.byteValueLength, 22u);
  EXPECT_EQ(header.headerLength, 3u);
  BSTR text = nullptr;
  ASSERT_EQ(qern_->loadBSTR(&text, &atEnd), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)), u"Zo\u00EB");
  SysFreeString(text);
  DATE date = 0;
  ASSERT_EQ(qern_->loadDate(&date, &atEnd), S_OK);
  EXPECT_EQ(date, dateOf(2024, 7, 5, 0, 0, 0));
  ASSERT_EQ(qern_->readHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(header.recordType, 2000);
  EXPECT_EQ(header.schema, 0x0551);
  EXPECT_EQ(header.byteValueLength, 6u);
  EXPECT_EQ(header.headerLength, 7u);
  USHORT value = 0;
  ASSERT_EQ(qern_->loadUShort(&value, &atEnd), S_OK);
  EXPECT_EQ(value, 7);
  ASSERT_EQ(qern_->loadTime(&date, &atEnd), S_OK);
  SYSTEMTIME fields = {};
  ASSERT_TRUE(VariantTimeToSystemTime(date, &fields));
  EXPECT_EQ(fields.wHour * 3600 + fields.wMinute * 60 + fields.wSecond, 34200);
  ASSERT_EQ(qern_->loadHeader(&header, &atEnd), S_OK);
  EXPECT_TRUE(atEnd);
}

// The document's closing sentence: the same record declaring counted strings.
TEST_F(FormatDocument, TheCountedFormOfTheExampleReadsTheSameString) {
  const Bytes example = workedExampleBytes();
  ASSERT_EQ(example.size(), 25u);
  Bytes counted = {0x50, 0x01, 0x1A, 0x00, 0x00, 0x00, 0x05, 0x5A, 0x6F, 0xC3, 0xAB, 0x00};
  counted.insert(counted.end(), example.begin() + 8, example.end());
  ASSERT_TRUE(qern_);
  ASSERT_EQ(qern_->initRead(counted.data(), static_cast<ULONG>(counted.size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_FALSE;
  ASSERT_EQ(qern_->loadHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(header.recordType, 1);
  EXPECT_EQ(header.byteValueLength, 26u);
  BSTR text = nullptr;
  ASSERT_EQ(qern_->loadBSTR(&text, &atEnd), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)), u"Zo\u00EB");
  SysFreeString(text);
  ULONG unread = 0;
  ASSERT_EQ(qern_->UnreadBytesForCurRec(&unread), S_OK);
  EXPECT_EQ(unread, 26u - 9u);
}

}  // namespace
