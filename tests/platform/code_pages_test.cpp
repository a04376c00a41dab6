// MultiByteToWideChar and WideCharToMultiByte: lengths, sizing calls, malformed input and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_under_test.h"
#include "qern/qern.h"
#include "support/wine.h"

namespace {

using qern::testing::kOwnPlatformLayer;

std::u16string widened(UINT codePage, DWORD flags, std::string_view narrow, int length) {
  const int needed = MultiByteToWideChar(codePage, flags, narrow.data(), length, nullptr, 0);
  if (needed <= 0) return u"<failed>";
  std::u16string wide(size_t(needed), u'\0');
  EXPECT_EQ(MultiByteToWideChar(codePage, flags, narrow.data(), length, reinterpret_cast<LPWSTR>(wide.data()), needed),
            needed);
  return wide;
}

TEST(MultiByteToWideChar, MinusOneConvertsTheTerminatorToo) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "QERN", -1, nullptr, 0), 5);
  EXPECT_EQ(widened(CP_ACP, 0, "QERN", -1), std::u16string(u"QERN\0", 5));
  EXPECT_EQ(widened(CP_ACP, 0, "QERN", 2), u"QE");
}

TEST(MultiByteToWideChar, DecodesUtf8IntoUnitsAndSurrogatePairs) {
  struct Case {
    const char* what;
    std::string narrow;
    std::u16string wide;
  };
  const std::vector<Case> cases = {
      {"two bytes", "\xc3\xa9", u"\u00e9"},
      {"three bytes", "\xe2\x82\xac", u"\u20ac"},
      {"four bytes", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"the highest code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(widened(CP_UTF8, 0, c.narrow, int(c.narrow.size())), c.wide);
    if (kOwnPlatformLayer) {
      EXPECT_EQ(widened(CP_ACP, 0, c.narrow, int(c.narrow.size())), c.wide);
    }
  }
}

TEST(MultiByteToWideChar, MalformedInputIsReplacedOrRefused) {
  if (!kOwnPlatformLayer) GTEST_SKIP() << "the system's ANSI code page is not UTF-8";
  struct Case {
    const char* what;
    std::string narrow;
    std::u16string replaced;
  };
  const std::vector<Case> cases = {
      {"a lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"an overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a truncated sequence", "\xe2\x82", u"\uFFFD"},
      {"a sequence cut by ASCII", "\xe2\x82z", u"\uFFFDz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(widened(CP_ACP, 0, c.narrow, int(c.narrow.size())), c.replaced);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.narrow.data(), int(c.narrow.size()), nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  }
}

TEST(MultiByteToWideChar, FailuresReturnZeroAndSetTheLastError) {
  WCHAR buffer[4];
  struct Case {
    const char* what;
    UINT codePage;
    DWORD flags;
    const char* narrow;
    int length;
    WCHAR* out;
    int capacity;
    DWORD error;
  };
  const std::vector<Case> cases = {
      {"too small a buffer", CP_ACP, 0, "QERN", -1, buffer, 4, ERROR_INSUFFICIENT_BUFFER},
      {"an empty input", CP_ACP, 0, "QERN", 0, buffer, 4, ERROR_INVALID_PARAMETER},
      {"a null input", CP_ACP, 0, nullptr, 4, buffer, 4, ERROR_INVALID_PARAMETER},
      {"a length below -1", CP_ACP, 0, "QERN", -2, buffer, 4, ERROR_INVALID_PARAMETER},
      {"flags UTF-8 does not take", CP_UTF8, MB_PRECOMPOSED, "QERN", -1, buffer, 4, ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lengths below -1 are not documented: refusing them is our layer's choice (Wine reads them as -1).
    if (!kOwnPlatformLayer && c.length < -1) continue;
    // Wine converts UTF-8 whatever the flags, where the platform documents ERROR_INVALID_FLAGS.
    if (qern::testing::runningUnderWine() && c.codePage == CP_UTF8 && c.flags != 0) continue;
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.narrow, c.length, c.out, c.capacity), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(WideCharToMultiByte, EncodesPairsAndReplacesLoneSurrogates) {
  const WCHAR text[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0};
  char buffer[16] = {};
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr), 9);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr), 9);
  if (kOwnPlatformLayer) {
    EXPECT_EQ(std::string(buffer, 8), "a\xf0\x9f\x98\x80\xef\xbf\xbd");
  }
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, buffer, sizeof buffer, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
