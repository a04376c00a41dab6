// The module-resource table: adding, finding by number or name, loading, strings, and removal.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qern/qern.h"

namespace {

const char kThisModulesAnchor = 0;

// A handle no loaded module has, so the entries of one test touch nothing else.
HMODULE fakeModule() { return reinterpret_cast<HMODULE>(uintptr_t(0x7E570000)); }

const WCHAR kScriptType[] = u"REGISTRY";

class ModuleResources : public ::testing::Test {
 protected:
  void TearDown() override { QernRemoveModuleResources(fakeModule()); }
};

TEST(ModuleHandle, IsTheSameForEveryAddressOfOneModule) {
  const HMODULE here = QernModuleFromAddress(&kThisModulesAnchor);
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(QernModuleFromAddress(reinterpret_cast<const void*>(&fakeModule)), here);
  EXPECT_NE(QernModuleFromAddress(reinterpret_cast<const void*>(&std::abort)), here);
  EXPECT_EQ(QernModuleFromAddress(nullptr), nullptr);
}

TEST_F(ModuleResources, AreFoundByNumberOrByNameAndHandBackTheirBytes) {
  static const char script[] = "HKCR { }";
  static const char named[] = "named";
  ASSERT_TRUE(QernAddModuleResource(fakeModule(), kScriptType, MAKEINTRESOURCEW(101), script, 8));
  ASSERT_TRUE(QernAddModuleResource(fakeModule(), u"registry", u"Extra", named, 5));

  for (LPCWSTR name : {static_cast<LPCWSTR>(MAKEINTRESOURCEW(101)), static_cast<LPCWSTR>(u"#101")}) {
    const HRSRC found = FindResourceW(fakeModule(), name, u"Registry");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(fakeModule(), found), 8u);
    EXPECT_EQ(LockResource(LoadResource(fakeModule(), found)), script);
  }
  const HRSRC extra = FindResourceW(fakeModule(), u"EXTRA", kScriptType);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(LockResource(LoadResource(fakeModule(), extra)), named);
}

TEST_F(ModuleResources, MissingOnesNameWhatIsMissing) {
  static const char script[] = "x";
  ASSERT_TRUE(QernAddModuleResource(fakeModule(), kScriptType, MAKEINTRESOURCEW(101), script, 1));
  SetLastError(0);
  EXPECT_EQ(FindResourceW(fakeModule(), MAKEINTRESOURCEW(102), kScriptType), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(fakeModule(), MAKEINTRESOURCEW(101), u"TYPELIB"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(FindResourceW(QernModuleFromAddress(&kThisModulesAnchor), MAKEINTRESOURCEW(777), kScriptType), nullptr);

  QernRemoveModuleResources(fakeModule());
  EXPECT_EQ(FindResourceW(fakeModule(), MAKEINTRESOURCEW(101), kScriptType), nullptr);
  EXPECT_FALSE(QernAddModuleResource(nullptr, kScriptType, MAKEINTRESOURCEW(1), script, 1));
  EXPECT_FALSE(QernAddModuleResource(fakeModule(), kScriptType, MAKEINTRESOURCEW(1), nullptr, 1));
}

TEST_F(ModuleResources, StringsAreCutToTheBufferOrLentInPlace) {
  ASSERT_TRUE(QernAddModuleString(fakeModule(), 100, u"QERN"));
  WCHAR buffer[8];
  EXPECT_EQ(LoadStringW(fakeModule(), 100, buffer, 8), 4);
  EXPECT_EQ(std::u16string(buffer), u"QERN");
  EXPECT_EQ(LoadStringW(fakeModule(), 100, buffer, 3), 2);
  EXPECT_EQ(std::u16string(buffer), u"QE");

  const WCHAR* lent = nullptr;
  EXPECT_EQ(LoadStringW(fakeModule(), 100, reinterpret_cast<LPWSTR>(&lent), 0), 4);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(std::u16string(lent, 4), u"QERN");

  buffer[0] = u'x';
  EXPECT_EQ(LoadStringW(fakeModule(), 101, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace

#endif
