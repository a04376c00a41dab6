// Registration of the class from the module's own registry script, and of its type library.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shell/module.h"
#include "shell/registry_update.h"
#include "shell/type_library_registration.h"
#include "support/registry_export.h"

#if defined(QERN_FAULT_INJECTION)
#include "qern_platform/fault_injection.h"
#endif

namespace {

using qern::testing::exportedRegistry;
using qern::testing::importRegistry;
using qern::testing::kRegistryHeader;

std::string withHeader(std::string_view body) { return std::string(kRegistryHeader) + std::string(body); }

// The module under test is this program, into which the component's objects are linked.
std::string modulePathText() {
  const std::u16string path = qern::shell::modulePath();
  std::string narrow(path.size() * 3, '\0');
  narrow.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, path.data(), int(path.size()), narrow.data(),
                                           int(narrow.size()), nullptr, nullptr)));
  return narrow;
}

std::string classEntries() {
  const std::string clsid = "{2FB91224-A4D2-432F-97DD-79F346B281D3}";
  const std::string key = "[HKEY_CLASSES_ROOT\\CLSID\\" + clsid;
  return "[HKEY_CLASSES_ROOT\\Brelmark10.Qern.1]\r\n"
         "@=\"QERN Class 10.0\"\r\n\r\n"
         "[HKEY_CLASSES_ROOT\\Brelmark10.Qern.1\\CLSID]\r\n"
         "@=\"" + clsid + "\"\r\n\r\n"
         "[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n" +
         key + "]\r\n"
         "@=\"QERN Class 10.0\"\r\n\r\n" +
         key + "\\InprocServer32]\r\n"
         "@=\"" + modulePathText() + "\"\r\n"
         "\"ThreadingModel\"=\"Both\"\r\n\r\n" +
         key + "\\ProgID]\r\n"
         "@=\"Brelmark10.Qern.1\"\r\n\r\n" +
         key + "\\TypeLib]\r\n"
         "@=\"{673C0B8C-23EA-4686-9DFE-03699DBA3820}\"\r\n\r\n" +
         key + "\\Version]\r\n"
         "@=\"10.0\"\r\n\r\n";
}

using Registration = qern::testing::EmptyRegistry;

TEST_F(Registration, TheModulePathIsTheFullPathOfTheModuleFile) {
  const std::string path = modulePathText();
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(path.find('\\'), std::string::npos);  // so the export needs no escapes for it
}

TEST_F(Registration, WritesExactlyTheClassEntries) {
  ASSERT_EQ(qern::shell::updateRegistry(TRUE), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(classEntries()));
  ASSERT_EQ(qern::shell::updateRegistry(TRUE), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(classEntries()));
}

TEST_F(Registration, RewritesTheClassKeyFromScratch) {
  ASSERT_EQ(importRegistry(withHeader("[HKEY_CLASSES_ROOT\\CLSID\\{2FB91224-A4D2-432F-97DD-79F346B281D3}"
                                      "\\InprocServer32]\r\n"
                                      "@=\"/old/place/libqern.so\"\r\n"
                                      "\"ThreadingModel\"=\"Apartment\"\r\n"
                                      "[HKEY_CLASSES_ROOT\\CLSID\\{2FB91224-A4D2-432F-97DD-79F346B281D3}"
                                      "\\VersionIndependentProgID]\r\n"
                                      "@=\"Brelmark.Qern\"\r\n")),
            ERROR_SUCCESS);
  ASSERT_EQ(qern::shell::updateRegistry(TRUE), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(classEntries()));
}

TEST_F(Registration, UnregistrationLeavesClsidAndOtherClasses) {
  const std::string other =
      "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-1111-2222-3333-444444444444}]\r\n"
      "@=\"Another class\"\r\n\r\n";
  ASSERT_EQ(importRegistry(withHeader(other)), ERROR_SUCCESS);
  ASSERT_EQ(qern::shell::updateRegistry(TRUE), S_OK);
  ASSERT_EQ(qern::shell::updateRegistry(FALSE), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n" + other));

  QernRegistryReset();
  ASSERT_EQ(qern::shell::updateRegistry(TRUE), S_OK);
  ASSERT_EQ(qern::shell::updateRegistry(FALSE), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"));
}

#if defined(QERN_FAULT_INJECTION)
TEST_F(Registration, AStringThatCannotBeMadeWritesNothingAndLeaksNothing) {
  namespace fault = qern::platform::fault;
  for (unsigned long long nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE("string " + std::to_string(nth) + " fails");
    const fault::LiveCounts before = fault::liveCounts();
    fault::arm(fault::CallKind::stringAlloc, nth, fault::Mode::onlyNth);
    EXPECT_EQ(qern::shell::updateRegistry(TRUE), E_OUTOFMEMORY);
    EXPECT_EQ(fault::injectedCount(fault::CallKind::stringAlloc), 1u);
    fault::disarmAll();
    EXPECT_EQ(fault::liveCounts(), before);
    EXPECT_EQ(exportedRegistry(), kRegistryHeader);
  }
}
#endif

std::string typeLibraryEntries() {
  const std::string path = modulePathText();
  const std::string key = "[HKEY_CLASSES_ROOT\\TypeLib\\{673C0B8C-23EA-4686-9DFE-03699DBA3820}\\a.0";
  return "[HKEY_CLASSES_ROOT\\TypeLib]\r\n\r\n"
         "[HKEY_CLASSES_ROOT\\TypeLib\\{673C0B8C-23EA-4686-9DFE-03699DBA3820}]\r\n\r\n" +
         key + "]\r\n"
         "@=\"QERN Library 10.0\"\r\n\r\n" +
         key + "\\409]\r\n\r\n" +
         key + "\\409\\win32]\r\n"
         "@=\"" + path + "\"\r\n\r\n" +
         key + "\\FLAGS]\r\n"
         "@=\"0\"\r\n\r\n" +
         key + "\\HELPDIR]\r\n"
         "@=\"" + path.substr(0, path.rfind('/')) + "\"\r\n\r\n";
}

TEST_F(Registration, TheTypeLibraryIsRecordedAsThePlatformRecordsIt) {
  ASSERT_EQ(qern::shell::registerTypeLibrary(), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader(typeLibraryEntries()));
  ASSERT_EQ(qern::shell::unregisterTypeLibrary(), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\TypeLib]\r\n\r\n"));
  EXPECT_EQ(qern::shell::unregisterTypeLibrary(), S_OK);  // not registered: no fault
}

TEST_F(Registration, RemovingTheTypeLibraryKeepsOtherVersions) {
  const std::string older =
      "[HKEY_CLASSES_ROOT\\TypeLib\\{673C0B8C-23EA-4686-9DFE-03699DBA3820}\\9.0]\r\n"
      "@=\"QERN Library 9.0\"\r\n\r\n";
  ASSERT_EQ(importRegistry(withHeader(older)), ERROR_SUCCESS);
  ASSERT_EQ(qern::shell::registerTypeLibrary(), S_OK);
  ASSERT_EQ(qern::shell::unregisterTypeLibrary(), S_OK);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\TypeLib]\r\n\r\n"
                                           "[HKEY_CLASSES_ROOT\\TypeLib\\{673C0B8C-23EA-4686-9DFE-03699DBA3820}]"
                                           "\r\n\r\n" +
                                           older));
}

}  // namespace

#endif
