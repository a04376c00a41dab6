// The registry script as a file and as the module's resource: line ends, indentation, and bytes.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/module.h"
#include "shell/registry_update.h"

namespace {

std::string scriptFile() {
  std::ifstream file(QERN_SOURCE_DIR "/shell/qern.rgs", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(RegistryScriptFile, EndsEveryLineWithCarriageReturnAndLineFeed) {
  const std::string text = scriptFile();
  ASSERT_FALSE(text.empty());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at byte " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare return at byte " << i;
    }
  }
}

TEST(RegistryScriptFile, IndentsWithOneTabPerOpenBrace) {
  const std::string text = scriptFile();
  int depth = 0;
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    ++lineNumber;
    SCOPED_TRACE("line " + std::to_string(lineNumber) + ": " + line);
    const size_t tabs = line.find_first_not_of('\t');
    ASSERT_NE(tabs, std::string::npos) << "an empty line";
    EXPECT_NE(line[tabs], ' ') << "spaces in the indentation";
    EXPECT_NE(line.back(), ' ');
    EXPECT_NE(line.back(), '\t');
    const int expected = line[tabs] == '}' ? depth - 1 : depth;
    EXPECT_EQ(int(tabs), expected);
    for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

TEST(RegistryScriptFile, IsTheModulesRegistryResourceByteForByte) {
  static const WCHAR registryType[] = u"REGISTRY";
  const HMODULE module = qern::shell::thisModule();
  const HRSRC found =
      FindResourceW(module, MAKEINTRESOURCEW(qern::shell::kRegistryScriptResource), registryType);
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(bytes, SizeofResource(module, found)), scriptFile());

  WCHAR name[8];
  EXPECT_EQ(LoadStringW(module, 100, name, 8), 4);
  EXPECT_EQ(std::u16string(name), u"QERN");
}

}  // namespace

#endif
