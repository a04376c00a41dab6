// The POSIX registry: status codes, handles, rights, paths, the ANSI forms, and its text form in and out.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qern/qern.h"
#include "support/registry_export.h"

// After the platform names: the C library defines LOCK_WRITE, a name of the stream interface, in here.
#include <fcntl.h>

extern char** environ;

namespace {

using qern::testing::EmptyRegistry;
using qern::testing::exportedRegistry;
using qern::testing::importRegistry;
using qern::testing::kRegistryHeader;

HKEY createKey(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, disposition), ERROR_SUCCESS);
  return key;
}

LSTATUS setText(HKEY key, const char16_t* name, std::u16string_view text) {
  const std::u16string value(text);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * 2));
}

LSTATUS setBytes(HKEY key, const char16_t* name, DWORD type, std::vector<BYTE> bytes) {
  return RegSetValueExW(key, name, 0, type, bytes.data(), DWORD(bytes.size()));
}

std::vector<BYTE> queryBytes(HKEY key, const char16_t* name, DWORD* type = nullptr) {
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
  std::vector<BYTE> bytes(size);
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, bytes.data(), &size), ERROR_SUCCESS);
  return bytes;
}

std::vector<std::u16string> subkeysOf(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(status, ERROR_SUCCESS);
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  return names;
}

std::string withHeader(std::string_view body) { return std::string(kRegistryHeader) + std::string(body); }

using RegistryKeys = EmptyRegistry;

TEST_F(RegistryKeys, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  DWORD disposition = 0;
  HKEY first = createKey(HKEY_LOCAL_MACHINE, u"Software\\Brelmark\\QERN", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  HKEY again = createKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\brelmark\\qern\\", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

  ASSERT_EQ(setText(first, u"Mode", u"one"), ERROR_SUCCESS);
  ASSERT_EQ(setText(again, u"MODE", u"two"), ERROR_SUCCESS);  // the same value, renamed nothing

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\BRELMARK", 0, KEY_READ, &opened), ERROR_SUCCESS);
  EXPECT_EQ(subkeysOf(opened), std::vector<std::u16string>{u"QERN"});
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
                                           "\"Mode\"=\"two\"\r\n\r\n"));
  for (HKEY key : {first, again, opened}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, MissingKeysAndValuesReportFileNotFound) {
  HKEY key = reinterpret_cast<HKEY>(uintptr_t(1));
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Nothing"), ERROR_FILE_NOT_FOUND);

  HKEY present = createKey(HKEY_CURRENT_USER, u"Present");
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(present, u"Absent", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(present, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(present, u"Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(present), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, HandlesThatAreClosedUnknownOrDeletedAreRefused) {
  HKEY key = createKey(HKEY_LOCAL_MACHINE, u"Doomed\\Child");
  HKEY parent = createKey(HKEY_LOCAL_MACHINE, u"Doomed");
  ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Doomed"), ERROR_SUCCESS);

  HKEY sub = nullptr;
  DWORD size = 0;
  EXPECT_EQ(setText(key, nullptr, u"x"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueExW(parent, nullptr, nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(parent, u"Again", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

  for (HKEY stale : {key, reinterpret_cast<HKEY>(uintptr_t(0x12345)), HKEY(nullptr)}) {
    EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setText(stale, nullptr, u"x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(stale, u"", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(exportedRegistry(), kRegistryHeader);  // nothing was recreated
}

TEST_F(RegistryKeys, DeleteKeyRefusesKeysWithSubkeysAndRoots) {
  HKEY child = createKey(HKEY_CLASSES_ROOT, u"CLSID\\{X}");
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n[HKEY_CLASSES_ROOT\\CLSID\\{X}]\r\n\r\n"));

  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "clsid\\{x}"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID"), ERROR_SUCCESS);
  EXPECT_EQ(exportedRegistry(), kRegistryHeader);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, DeleteTreeOfNoPathEmptiesTheKeyAndKeepsIt) {
  HKEY key = createKey(HKEY_LOCAL_MACHINE, u"Box");
  ASSERT_EQ(setText(key, u"v", u"1"), ERROR_SUCCESS);
  RegCloseKey(createKey(key, u"a\\b\\c"));
  ASSERT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_LOCAL_MACHINE\\Box]\r\n\r\n"));
  EXPECT_EQ(setText(key, u"still", u"usable"), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, HandlesOnlyDoWhatTheyWereOpenedFor) {
  RegCloseKey(createKey(HKEY_LOCAL_MACHINE, u"Guarded\\Existing"));
  HKEY reader = createKey(HKEY_LOCAL_MACHINE, u"Guarded", KEY_READ);
  HKEY sub = nullptr;
  EXPECT_EQ(setText(reader, u"v", u"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegCreateKeyExW(reader, u"Existing", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);

  HKEY writer = createKey(HKEY_LOCAL_MACHINE, u"Guarded", KEY_SET_VALUE);
  ASSERT_EQ(setText(writer, u"v", u"x"), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(writer, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  WCHAR name[16];
  DWORD length = 16;
  EXPECT_EQ(RegEnumKeyExW(writer, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(reader);
  RegCloseKey(writer);
}

TEST_F(RegistryKeys, PathsAreCheckedComponentByComponent) {
  HKEY key = nullptr;
  auto create = [&key](const std::u16string& path) {
    const LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status;
  };
  EXPECT_EQ(create(u"\\Leading"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(create(u"Double\\\\Slash"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(create(std::u16string(256, u'n')), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(exportedRegistry(), kRegistryHeader);

  EXPECT_EQ(create(std::u16string(255, u'n')), ERROR_SUCCESS);
  std::u16string deep = u"d";
  for (int level = 1; level < 512; ++level) deep += u"\\d";
  EXPECT_EQ(create(deep), ERROR_SUCCESS);  // 512 levels below the root
  EXPECT_EQ(create(deep + u"\\d"), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeys, QueryReportsSizesAndAsksForMoreRoom) {
  HKEY key = createKey(HKEY_LOCAL_MACHINE, u"Sizes");
  ASSERT_EQ(setText(key, nullptr, u"abc"), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, 8u);

  BYTE buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), BYTE(0xEE));
  size = 7;
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(buffer[0], 0xEE);

  size = 8;
  ASSERT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 8), (std::vector<BYTE>{'a', 0, 'b', 0, 'c', 0, 0, 0}));

  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key, nullptr, &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryKeys, AnsiFormsConvertNamesAndTextsButNotBytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Caf\xc3\xa9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char narrow[] = "h\xc3\xa9llo";  // 6 bytes and the terminator
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), sizeof narrow),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Bytes", 0, REG_BINARY, reinterpret_cast<const BYTE*>(narrow), 3), ERROR_SUCCESS);

  EXPECT_EQ(queryBytes(key, u"Text"), (std::vector<BYTE>{'h', 0, 0xE9, 0, 'l', 0, 'l', 0, 'o', 0, 0, 0}));
  EXPECT_EQ(queryBytes(key, u"Bytes"), (std::vector<BYTE>{'h', 0xC3, 0xA9}));

  char back[16] = {};
  DWORD size = sizeof back;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "TEXT", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  EXPECT_EQ(size, DWORD(sizeof narrow));
  EXPECT_STREQ(back, narrow);

  char name[8];
  DWORD length = 5;  // "Café" needs 5 bytes and its terminator
  EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = 8;
  ASSERT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, length), "Caf\xc3\xa9");
  RegCloseKey(key);
}

TEST_F(RegistryKeys, SubkeysEnumerateInNameOrderRegardlessOfCase) {
  for (const char16_t* name : {u"gamma", u"Beta", u"alpha", u"Delta"}) RegCloseKey(createKey(HKEY_CLASSES_ROOT, name));
  EXPECT_EQ(subkeysOf(HKEY_CLASSES_ROOT), (std::vector<std::u16string>{u"alpha", u"Beta", u"Delta", u"gamma"}));
  WCHAR name[5];
  DWORD length = 5;  // "alpha" needs six units
  EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = 5;
  EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"Beta");
}

TEST_F(RegistryKeys, ConcurrentWritersAllLand) {
  constexpr int kThreads = 8;
  constexpr int kKeysEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < kKeysEach; ++k) {
        const std::u16string path = u"Load\\T" + std::u16string(1, char16_t(u'A' + t)) + u"\\K" +
                                    std::u16string(1, char16_t(u'a' + k % 26)) + std::u16string(1, char16_t(u'a' + k / 26));
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
          continue;
        setText(key, u"v", path);
        RegCloseKey(key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  HKEY load = createKey(HKEY_LOCAL_MACHINE, u"Load", KEY_READ);
  const auto perThread = subkeysOf(load);
  ASSERT_EQ(perThread.size(), size_t(kThreads));
  for (const auto& name : perThread) {
    HKEY threadKey = createKey(load, name.c_str(), KEY_READ);
    EXPECT_EQ(subkeysOf(threadKey).size(), size_t(kKeysEach));
    RegCloseKey(threadKey);
  }
  RegCloseKey(load);
}

// The text form.

constexpr std::string_view kEveryKind =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_CLASSES_ROOT]\r\n"
    "@=\"root default\"\r\n\r\n"
    "[HKEY_CLASSES_ROOT\\Empty]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
    "\"AllocateMoveableMemory\"=dword:00000001\r\n"
    "@=\"a \\\"quoted\\\" C:\\\\path \xc3\xa9\"\r\n"
    "\"Bytes\"=hex:00,01,fe\r\n"
    "\"Expand\"=hex(2):25,00,54,00,00,00\r\n"
    "\"Unterminated\"=hex(1):61,00\r\n"
    "\"Lines\"=hex(1):61,00,0a,00,00,00\r\n"
    "\"Short\"=hex(4):01,00\r\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,80\r\n"
    "\"Nothing\"=hex:\r\n"
    "\"Big\"=dword:fedcba98\r\n\r\n";

using RegistryText = EmptyRegistry;

TEST_F(RegistryText, ExportWritesEveryKindOfValueExactly) {
  ASSERT_EQ(setText(HKEY_CLASSES_ROOT, nullptr, u"root default"), ERROR_SUCCESS);
  RegCloseKey(createKey(HKEY_CLASSES_ROOT, u"Empty"));
  HKEY key = createKey(HKEY_LOCAL_MACHINE, u"Software\\Brelmark\\QERN");
  const DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"AllocateMoveableMemory", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(setText(key, nullptr, u"a \"quoted\" C:\\path \u00e9"), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Bytes", REG_BINARY, {0x00, 0x01, 0xFE}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Expand", REG_EXPAND_SZ, {'%', 0, 'T', 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Unterminated", REG_SZ, {'a', 0}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Lines", REG_SZ, {'a', 0, '\n', 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Short", REG_DWORD, {0x01, 0x00}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Quad", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0x80}), ERROR_SUCCESS);
  ASSERT_EQ(setBytes(key, u"Nothing", REG_BINARY, {}), ERROR_SUCCESS);
  const DWORD big = 0xFEDCBA98;
  ASSERT_EQ(RegSetValueExW(key, u"Big", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), 4), ERROR_SUCCESS);
  RegCloseKey(key);

  EXPECT_EQ(exportedRegistry(), kEveryKind);
}

TEST_F(RegistryText, ImportOfAnExportGivesTheSameExportInEveryEncoding) {
  ASSERT_EQ(importRegistry(kEveryKind), ERROR_SUCCESS);
  const std::string exported = exportedRegistry();
  EXPECT_EQ(exported, kEveryKind);

  HKEY key = createKey(HKEY_LOCAL_MACHINE, u"Software\\Brelmark\\QERN", KEY_READ);
  DWORD type = 0;
  EXPECT_EQ(queryBytes(key, u"Big", &type), (std::vector<BYTE>{0x98, 0xBA, 0xDC, 0xFE}));
  EXPECT_EQ(type, DWORD(REG_DWORD));
  RegCloseKey(key);

  // UTF-16LE with its mark, and UTF-8 with its mark.
  std::u16string wide(exported.size(), u'\0');
  wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, exported.data(), int(exported.size()), wide.data(),
                                         int(wide.size()))));
  ASSERT_FALSE(wide.empty());
  std::string utf16 = "\xff\xfe";
  for (char16_t unit : wide) {
    utf16.push_back(char(unit & 0xFF));
    utf16.push_back(char(unit >> 8));
  }
  QernRegistryReset();
  ASSERT_EQ(importRegistry(utf16), ERROR_SUCCESS);
  EXPECT_EQ(exportedRegistry(), kEveryKind);

  QernRegistryReset();
  ASSERT_EQ(importRegistry("\xef\xbb\xbf" + exported), ERROR_SUCCESS);
  EXPECT_EQ(exportedRegistry(), kEveryKind);
}

TEST_F(RegistryText, ImportAppliesDeletionsContinuationsAndBothHeaders) {
  ASSERT_EQ(importRegistry(kEveryKind), ERROR_SUCCESS);
  ASSERT_EQ(importRegistry("REGEDIT4\n"
                           "; a comment\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\Brelmark]\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\NeverWasThere]\n"
                           "[HKCU\\Long]\n"
                           "  \"Wrapped\" = hex:01,02,\\\n"
                           "      03,04\n"
                           "\"Ansi\"=hex(2):41,42,00\n"
                           "[HKEY_CLASSES_ROOT]\n"
                           "@=-\n"),
            ERROR_SUCCESS);
  EXPECT_EQ(exportedRegistry(), withHeader("[HKEY_CLASSES_ROOT\\Empty]\r\n\r\n"
                                           "[HKEY_CURRENT_USER\\Long]\r\n"
                                           "\"Wrapped\"=hex:01,02,03,04\r\n"
                                           "\"Ansi\"=hex(2):41,00,42,00,00,00\r\n\r\n"
                                           "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"));
}

struct HostileText {
  const char* what;
  std::string text;
  DWORD line;
};

std::vector<HostileText> hostileTexts() {
  const std::string deep = [] {
    std::string path = "[HKEY_LOCAL_MACHINE";
    for (int level = 0; level < 513; ++level) path += "\\k";
    return path + "]\r\n";
  }();
  const std::string section = "[HKEY_LOCAL_MACHINE\\New]\r\n";
  std::string withNul = "[HKEY_LOCAL_MACHINE\\N";
  withNul += '\0';
  withNul += "l]\r\n";
  return {
      {"no text at all", "", 1},
      {"another header", "Windows Registry Editor Version 4.00\r\n", 1},
      {"a value before any key", withHeader("\"a\"=\"b\"\r\n"), 3},
      {"an unknown root", withHeader("[HKEY_USERS\\x]\r\n"), 3},
      {"an empty path component after a good key", withHeader(section + "[HKEY_LOCAL_MACHINE\\a\\\\b]\r\n"), 4},
      {"an unclosed key", withHeader("[HKEY_LOCAL_MACHINE\\a\r\n"), 3},
      {"a root to delete", withHeader("[-HKEY_LOCAL_MACHINE]\r\n"), 3},
      {"a key name of 256 characters", withHeader("[HKEY_LOCAL_MACHINE\\" + std::string(256, 'n') + "]\r\n"), 3},
      {"513 levels", withHeader(deep), 3},
      {"an unterminated text", withHeader(section + "\"a\"=\"abc\r\n"), 4},
      {"an unknown escape", withHeader(section + "\"a\"=\"\\q\"\r\n"), 4},
      {"text after a text", withHeader(section + "\"a\"=\"b\" c\r\n"), 4},
      {"no equals sign", withHeader(section + "\"a\" \"b\"\r\n"), 4},
      {"no data", withHeader(section + "\"a\"=\r\n"), 4},
      {"nine dword digits", withHeader(section + "\"a\"=dword:123456789\r\n"), 4},
      {"no dword digits", withHeader(section + "\"a\"=dword:\r\n"), 4},
      {"a dword that is not hex", withHeader(section + "\"a\"=dword:xyz\r\n"), 4},
      {"a byte that is not hex", withHeader(section + "\"a\"=hex:0g\r\n"), 4},
      {"a dangling comma", withHeader(section + "\"a\"=hex:01,\r\n"), 4},
      {"a continuation into nothing", withHeader(section + "\"a\"=hex:01,\\\r\n"), 5},
      {"a type of nine digits", withHeader(section + "\"a\"=hex(100000000):01\r\n"), 4},
      {"an unclosed type", withHeader(section + "\"a\"=hex(2:01\r\n"), 4},
      {"a value name of 16384 characters", withHeader(section + "\"" + std::string(16384, 'v') + "\"=\"x\"\r\n"), 4},
      {"a value in a deleted key", withHeader("[-HKEY_LOCAL_MACHINE\\Gone]\r\n\"a\"=\"b\"\r\n"), 4},
      {"a NUL", withHeader(withNul), 3},
      {"a lone carriage return", withHeader("[HKEY_LOCAL_MACHINE\\a]\rb\r\n"), 3},
      {"malformed UTF-8", withHeader(section + "\"a\"=\"\xff\"\r\n"), 4},
      {"UTF-16 of odd length", std::string("\xff\xfe\x57\x00\x69", 5), 0},
  };
}

TEST_F(RegistryText, HostileTextsFailOnTheirLineAndChangeNothing) {
  ASSERT_EQ(importRegistry(withHeader("[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
                                      "\"AllocateMoveableMemory\"=dword:00000001\r\n")),
            ERROR_SUCCESS);
  const std::string before = exportedRegistry();
  for (const HostileText& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile.what);
    DWORD line = 12345;
    EXPECT_EQ(importRegistry(hostile.text, &line), ERROR_INVALID_DATA);
    EXPECT_EQ(line, hostile.line);
    EXPECT_EQ(exportedRegistry(), before);
  }
  EXPECT_EQ(QernRegistryImportText(nullptr, 3, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryText, MangledExportsEitherImportOrChangeNothing) {
  const std::string base(kEveryKind);
  std::mt19937 random(20240611u);
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int edits = 1 + int(random() % 4);
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = char(random() % 256); break;
        case 1: text.insert(at, 1, "\\\"[]=,:\r\n-@\0"[random() % 12]); break;
        case 2: text.erase(at, 1 + random() % 8); break;
        default: text.resize(at); break;
      }
    }
    QernRegistryReset();
    const LSTATUS status = importRegistry(text);
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_INVALID_DATA) << status;
    if (status == ERROR_INVALID_DATA) {
      ASSERT_EQ(exportedRegistry(), kRegistryHeader) << "round " << round;
    }
  }
}

TEST_F(RegistryText, NamesWithLineBreaksCannotBeExported) {
  HKEY key = createKey(HKEY_CURRENT_USER, u"Two\nLines");
  size_t needed = 0;
  char buffer[8];
  EXPECT_EQ(QernRegistryExportText(buffer, sizeof buffer, &needed), ERROR_INVALID_DATA);
  ASSERT_EQ(RegDeleteKeyW(key, u""), ERROR_SUCCESS);
  HKEY plain = createKey(HKEY_CURRENT_USER, u"Plain");
  ASSERT_EQ(setText(plain, u"two\r\nlines", u"x"), ERROR_SUCCESS);
  EXPECT_EQ(QernRegistryExportText(buffer, sizeof buffer, &needed), ERROR_INVALID_DATA);
  RegCloseKey(key);
  RegCloseKey(plain);
}

TEST_F(RegistryText, ExportIntoASmallBufferReportsTheSizeNeeded) {
  char buffer[10];
  size_t needed = 0;
  EXPECT_EQ(QernRegistryExportText(buffer, sizeof buffer, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, kRegistryHeader.size());
  EXPECT_EQ(std::string(buffer, sizeof buffer), kRegistryHeader.substr(0, sizeof buffer));
  EXPECT_EQ(QernRegistryExportText(buffer, sizeof buffer, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryText, FilesRoundTrip) {
  char path[] = "/tmp/qern-registry-XXXXXX";
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  close(descriptor);
  ASSERT_EQ(importRegistry(kEveryKind), ERROR_SUCCESS);
  ASSERT_EQ(QernRegistryExportFile(path), ERROR_SUCCESS);
  QernRegistryReset();
  DWORD line = 7;
  ASSERT_EQ(QernRegistryImportFile(path, &line), ERROR_SUCCESS);
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(exportedRegistry(), kEveryKind);
  std::remove(path);
  EXPECT_EQ(QernRegistryImportFile(path, &line), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QernRegistryExportFile("/nonexistent-directory/x.reg"), ERROR_CANTWRITE);
}

// Seeding happens once per process, so it is watched in a child process running this same test,
// seeded from `path`. Returns what the child wrote to standard error; a child still running after
// 20 seconds (a seed that never ends) is killed and fails the test.
std::string runSeedProbeAt(const std::string& path, const char* expected) {
  char errors[] = "/tmp/qern-seed-errors-XXXXXX";
  const int errorDescriptor = mkstemp(errors);
  EXPECT_GE(errorDescriptor, 0);
  close(errorDescriptor);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back("QERN_REGISTRY_FILE=" + path);
  environment.push_back(std::string("QERN_SEED_PROBE_EXPECTS=") + expected);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string filter = "--gtest_filter=RegistrySeed.FileNamedByTheEnvironmentFillsTheRegistry";
  char* argv[] = {program.data(), filter.data(), nullptr};

  // The child's own report would interleave with this one; its exit status carries the verdict.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, errors, O_WRONLY | O_TRUNC, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  pid_t waited = 0;
  for (int tenths = 0; spawned == 0 && tenths < 200; ++tenths) {
    waited = waitpid(child, &status, WNOHANG);
    if (waited != 0) break;
    usleep(100000);
  }
  if (spawned == 0 && waited == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "seeding from " << path << " did not end";
  }
  std::string message;
  if (std::FILE* file = std::fopen(errors, "rb")) {
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) message.append(chunk, got);
    std::fclose(file);
  }
  std::remove(errors);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a child seeded from " << path << " saw another registry";
  return message;
}

void runSeedProbe(const std::string& fileText, const char* expected) {
  char path[] = "/tmp/qern-seed-XXXXXX";
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(write(descriptor, fileText.data(), fileText.size()), ssize_t(fileText.size()));
  close(descriptor);
  runSeedProbeAt(path, expected);
  std::remove(path);
}

TEST(RegistrySeed, FileNamedByTheEnvironmentFillsTheRegistry) {
  if (const char* expected = std::getenv("QERN_SEED_PROBE_EXPECTS")) {
    // The child: the registry holds what the file said, before anything else touched it.
    EXPECT_EQ(exportedRegistry(), withHeader(expected));
    return;
  }
  runSeedProbe(withHeader("[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
                          "\"AllocateMoveableMemory\"=dword:00000001\r\n"),
               "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
               "\"AllocateMoveableMemory\"=dword:00000001\r\n\r\n");
  runSeedProbe("not a registry file", "");
}

// Only a regular file of at most 16 MiB seeds the registry: a device that never ends, a FIFO no one
// writes to and a larger file are refused at once with the message every unreadable file gets, and
// the registry stays empty. A file of exactly 16 MiB still seeds it.
TEST(RegistrySeed, OnlyARegularFileOfAtMost16MiBIsRead) {
  constexpr size_t kLimit = size_t{16} << 20;
  const std::string refused = "cannot read the registry file";

  EXPECT_NE(runSeedProbeAt("/dev/zero", "").find(refused), std::string::npos);

  char directory[] = "/tmp/qern-seed-fifo-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string fifo = std::string(directory) + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(runSeedProbeAt(fifo, "").find(refused), std::string::npos);
  std::remove(fifo.c_str());
  rmdir(directory);

  // One key and value, then blank lines up to the size.
  const std::string body = "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n\"Big\"=dword:00000002\r\n";
  std::string text = withHeader(body);
  for (const size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    char path[] = "/tmp/qern-seed-size-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    std::string padded = text;
    if ((size - padded.size()) % 2) padded += "\n";
    while (padded.size() < size) padded += "\r\n";
    ASSERT_EQ(padded.size(), size);
    ASSERT_EQ(write(descriptor, padded.data(), padded.size()), ssize_t(padded.size()));
    close(descriptor);
    const std::string message = runSeedProbeAt(path, size == kLimit ? "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
                                                                      "[HKEY_LOCAL_MACHINE\\Software\\Brelmark]\r\n\r\n"
                                                                      "[HKEY_LOCAL_MACHINE\\Software\\Brelmark\\QERN]\r\n"
                                                                      "\"Big\"=dword:00000002\r\n\r\n"
                                                                    : "");
    EXPECT_EQ(message.find(refused) != std::string::npos, size > kLimit) << message;
    std::remove(path);
  }
}

// Values are found by name without regard to case, keep the spelling and place they were first set
// with, and one removed and set again goes to the end; many of them in one key load as one would.
TEST_F(RegistryText, ValuesKeepTheirOrderAndAreFoundWithoutCase) {
  std::string text = withHeader("[HKEY_CURRENT_USER\\Order]\r\n");
  for (int i = 0; i < 20000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i % 10) + "\r\n";
  text += "\"V5\"=dword:00000007\r\n\"v3\"=-\r\n\"v3\"=\"back\"\r\n";
  ASSERT_EQ(importRegistry(text), ERROR_SUCCESS);
  std::string expected = withHeader("[HKEY_CURRENT_USER\\Order]\r\n");
  for (int i = 0; i < 20000; ++i) {
    if (i == 3) continue;
    expected += "\"v" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i == 5 ? 7 : i % 10) + "\r\n";
  }
  expected += "\"v3\"=\"back\"\r\n\r\n";
  EXPECT_EQ(exportedRegistry(), expected);
}

}  // namespace

#endif
