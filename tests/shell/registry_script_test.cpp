// The registry-script processor against the POSIX registry: markers, replacements, and scripts it refuses.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/registry_script.h"
#include "support/registry_export.h"

namespace {

using qern::shell::kRegistryScriptInvalid;
using qern::shell::processRegistryScript;
using qern::shell::RegistryMapEntry;
using qern::testing::exportedRegistry;
using qern::testing::importRegistry;
using qern::testing::kRegistryHeader;

constexpr std::u16string_view kModule = u"/opt/qern/libqern.so";

const RegistryMapEntry kMap[] = {
    {u"UUID", u"{11111111-2222-3333-4444-555555555555}"},
    {u"Name", u"Sample Class"},
    {nullptr, nullptr},
};

std::string withHeader(std::string_view body) { return std::string(kRegistryHeader) + std::string(body); }

HRESULT registerScript(std::u16string_view script, const RegistryMapEntry* map = kMap,
                       std::u16string_view modulePath = kModule) {
  return processRegistryScript(script, map, modulePath, TRUE);
}

HRESULT unregisterScript(std::u16string_view script, const RegistryMapEntry* map = kMap,
                         std::u16string_view modulePath = kModule) {
  return processRegistryScript(script, map, modulePath, FALSE);
}

constexpr std::u16string_view kClassScript =
    u"HKCR\r\n"
    u"{\r\n"
    u"\tSample.Prog = s '%Name%'\r\n"
    u"\t{\r\n"
    u"\t\tCLSID = s '%UUID%'\r\n"
    u"\t}\r\n"
    u"\tNoRemove CLSID\r\n"
    u"\t{\r\n"
    u"\t\tForceRemove %UUID% = s '%Name%'\r\n"
    u"\t\t{\r\n"
    u"\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    u"\t\t\t{\r\n"
    u"\t\t\t\tval ThreadingModel = s 'Both'\r\n"
    u"\t\t\t}\r\n"
    u"\t\t}\r\n"
    u"\t}\r\n"
    u"}\r\n";

constexpr std::string_view kClassEntries =
    "[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\r\n"
    "@=\"Sample Class\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32]\r\n"
    "@=\"/opt/qern/libqern.so\"\r\n"
    "\"ThreadingModel\"=\"Both\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\Sample.Prog]\r\n"
    "@=\"Sample Class\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\Sample.Prog\\CLSID]\r\n"
    "@=\"{11111111-2222-3333-4444-555555555555}\"\r\n\r\n";

using RegistryScript = qern::testing::EmptyRegistry;

TEST_F(RegistryScript, RegisterWritesTheTreeAndUnregisterLeavesTheNoRemoveKey) {
  ASSERT_EQ(registerScript(kClassScript), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(kClassEntries));
  ASSERT_EQ(registerScript(kClassScript), S_OK);  // again: nothing doubles
  EXPECT_EQ(exportedRegistry(), withHeader(kClassEntries));

  ASSERT_EQ(unregisterScript(kClassScript), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"));
  ASSERT_EQ(unregisterScript(kClassScript), S_OK);  // already gone: no fault
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"));
}

TEST_F(RegistryScript, UnregisterRemovesTheWholeTreeOfItsKeysButNothingBeside) {
  ASSERT_EQ(importRegistry(withHeader("[HKEY_CLASSES_ROOT\\CLSID\\{99999999-0000-0000-0000-000000000000}]\r\n"
                                      "@=\"Someone else\"\r\n"
                                      "[HKEY_CLASSES_ROOT\\Sample.Prog\\Added.By.Hand]\r\n")),
            ERROR_SUCCESS);
  ASSERT_EQ(registerScript(kClassScript), S_OK);
  ASSERT_EQ(unregisterScript(kClassScript), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\CLSID\\{99999999-0000-0000-0000-000000000000}]\r\n"
                                           "@=\"Someone else\"\r\n\r\n"));
}

TEST_F(RegistryScript, ForceRemoveWipesOldSubkeysAndValuesAPlainKeyKeepsThem) {
  const std::string stale = withHeader(
      "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\r\n"
      "\"Old\"=\"value\"\r\n"
      "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Stale]\r\n"
      "@=\"left over\"\r\n");
  ASSERT_EQ(importRegistry(stale), ERROR_SUCCESS);
  ASSERT_EQ(registerScript(kClassScript), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(kClassEntries));

  QernRegistryReset();
  ASSERT_EQ(importRegistry(stale), ERROR_SUCCESS);
  std::u16string plain(kClassScript);
  plain.erase(plain.find(u"ForceRemove "), 12);
  ASSERT_EQ(registerScript(plain), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\r\n"
                                           "\"Old\"=\"value\"\r\n"
                                           "@=\"Sample Class\"\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}"
                                           "\\InprocServer32]\r\n"
                                           "@=\"/opt/qern/libqern.so\"\r\n"
                                           "\"ThreadingModel\"=\"Both\"\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}"
                                           "\\Stale]\r\n"
                                           "@=\"left over\"\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\Sample.Prog]\r\n"
                                           "@=\"Sample Class\"\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\Sample.Prog\\CLSID]\r\n"
                                           "@=\"{11111111-2222-3333-4444-555555555555}\"\r\n\r\n"));
}

TEST_F(RegistryScript, NoRemoveKeysStayButTheirEntriesAreProcessed) {
  constexpr std::u16string_view script =
      u"HKLM {\n"
      u"  NoRemove Software {\n"
      u"    NoRemove Brelmark {\n"
      u"      val Ours = s 'mine'\n"
      u"      NoRemove val Kept = d 7\n"
      u"      QERN { val Mode = d 1 }\n"
      u"    }\n"
      u"  }\n"
      u"}\n";
  ASSERT_EQ(importRegistry(withHeader("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n")), ERROR_SUCCESS);
  ASSERT_EQ(registerScript(script), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n"
                                           "\"Ours\"=\"mine\"\r\n"
                                           "\"Kept\"=dword:00000007\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
                                           "\"Mode\"=dword:00000001\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\r\n"));
  ASSERT_EQ(unregisterScript(script), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n"
                                           "\"Kept\"=dword:00000007\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\r\n"));
}

TEST_F(RegistryScript, ReplacementsAreMadeInsideTokensAndNeverChangeTheStructure) {
  const RegistryMapEntry map[] = {{u"Spaced", u"a b {c} = 'd'"}, {nullptr, nullptr}};
  constexpr std::u16string_view script =
      u"HKEY_CURRENT_USER\r\n"
      u"{\r\n"
      u"\t'%Spaced%' = s '100%% %spaced%'\r\n"
      u"\t{\r\n"
      u"\t\tval 'It''s' = s '%MODULE%'\r\n"
      u"\t\tval Hex = d '0x1F'\r\n"
      u"\t\tval Largest = d 4294967295\r\n"
      u"\t}\r\n"
      u"}\r\n";
  ASSERT_EQ(registerScript(script, map, u"/home/o'brien/lib qern.so"), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CURRENT_USER\\a b {c} = 'd']\r\n"
                                           "@=\"100% a b {c} = 'd'\"\r\n"
                                           "\"It's\"=\"/home/o'brien/lib qern.so\"\r\n"
                                           "\"Hex\"=dword:0000001f\r\n"
                                           "\"Largest\"=dword:ffffffff\r\n\r\n"));
}

TEST_F(RegistryScript, AnEmptyScriptDoesNothing) {
  EXPECT_EQ(registerScript(u""), S_OK);
  EXPECT_EQ(registerScript(u" \r\n\t"), S_OK);
  EXPECT_EQ(exportedRegistry(), kRegistryHeader);
}

struct UnreadableScript {
  const char* what;
  std::u16string body;  // follows a valid first entry, so a processor that writes as it reads is caught
  std::u16string_view modulePath = kModule;
};

std::vector<UnreadableScript> unreadableScripts() {
  std::u16string deep;
  for (int level = 0; level < 65; ++level) deep += u"\tk {\r\n";
  for (int level = 0; level < 65; ++level) deep += u"}\r\n";
  return {
      {"a missing closing brace", u""},
      {"an unterminated quote", u"\tBad = s 'oops\r\n}\r\n"},
      {"an unknown replacement", u"\tBad = s '%Nope%'\r\n}\r\n"},
      {"a replacement that could not be made", u"\tBad = s '%Absent%'\r\n}\r\n"},
      {"a lone percent sign", u"\tBad = s '50%'\r\n}\r\n"},
      {"a module path that is not known", u"\tBad = s '%MODULE%'\r\n}\r\n", u""},
      {"an unknown root after a whole one", u"}\r\nHKEY_USERS\r\n{\r\n}\r\n"},
      {"a root without braces", u"}\r\nHKCR Keep\r\n"},
      {"a stray closing brace", u"}\r\n}\r\n"},
      {"a named value without =", u"\tval V s 'x'\r\n}\r\n"},
      {"a key with = but no data", u"\tBad =\r\n}\r\n"},
      {"a number that is not one", u"\tval V = d 'ten'\r\n}\r\n"},
      {"a number above 32 bits", u"\tval V = d 4294967296\r\n}\r\n"},
      {"a binary value", u"\tval V = b '00'\r\n}\r\n"},
      {"a key name with a backslash once replaced", u"\t%Slashed%\r\n}\r\n"},
      {"an empty key name", u"\t'' = s 'x'\r\n}\r\n"},
      {"a key name of 256 characters", u"\t" + std::u16string(256, u'k') + u"\r\n}\r\n"},
      {"the Delete marker", u"\tDelete Old\r\n}\r\n"},
      {"ForceRemove on a named value", u"\tForceRemove val V = s 'x'\r\n}\r\n"},
      {"a keyword as a key name", u"\tNoRemove NoRemove\r\n}\r\n"},
      {"text glued to a quoted token", u"\tBad = s 'x'y\r\n}\r\n"},
      {"a quote inside a bare token", u"\tBa'd\r\n}\r\n"},
      {"nesting 65 levels deep", deep + u"}\r\n"},
  };
}

TEST_F(RegistryScript, AScriptItCannotReadChangesNothing) {
  const RegistryMapEntry map[] = {
      {u"UUID", u"{11111111-2222-3333-4444-555555555555}"},
      {u"Absent", nullptr},
      {u"Slashed", u"a\\b"},
      {nullptr, nullptr},
  };
  ASSERT_EQ(importRegistry(withHeader("[HKEY_CLASSES_ROOT\\Keep]\r\n@=\"old\"\r\n")), ERROR_SUCCESS);
  const std::string before = exportedRegistry();
  for (const UnreadableScript& unreadable : unreadableScripts()) {
    SCOPED_TRACE(unreadable.what);
    const std::u16string script = u"HKCR\r\n{\r\n\tKeep = s 'new'\r\n" + unreadable.body;
    EXPECT_EQ(registerScript(script, map, unreadable.modulePath), kRegistryScriptInvalid);
    EXPECT_EQ(unregisterScript(script, map, unreadable.modulePath), kRegistryScriptInvalid);
    EXPECT_EQ(exportedRegistry(), before);
  }
}

TEST_F(RegistryScript, AMissingResourceIsReportedAndChangesNothing) {
  EXPECT_EQ(qern::shell::updateRegistryFromResource(4242, TRUE, kMap),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(exportedRegistry(), kRegistryHeader);
}

}  // namespace

#endif
