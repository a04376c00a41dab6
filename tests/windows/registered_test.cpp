// A host against the registered qern.dll: creation, records, registry entries, type library.
// Creation goes through the registry in both apartment kinds; every entry the registration writes is
// read back. Run after `regsvr32 /s qern.dll`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apartment.h"
#include "module_file.h"
#include "qern_base/com_ref.h"
#include "registry_view.h"

namespace {

using qern::ComRef;
using qern::windows_checks::Apartment;
using qern::windows_checks::apartmentName;
using qern::windows_checks::bracedGuid;
using qern::windows_checks::moduleFilePath;
using qern::windows_checks::readDefaultValue;
using qern::windows_checks::readStringValue;
using qern::windows_checks::runInApartment;
using qern::windows_checks::sameFilePath;
using qern::windows_checks::takeBstr;

using Bytes = std::vector<BYTE>;

// Type 12 holding the unsigned short 7, then type 13 holding the terminated string "abc".
const Bytes kNestedRecords = {0x40, 0x0C, 0x09, 0x00, 0x07, 0x40, 0x0D, 0x04, 0x61, 0x62, 0x63, 0x00};

void writeAndReadNestedRecords() {
  ComRef<ISQERN3> qern;
  ASSERT_EQ(CoCreateInstance(CLSID_QERN, nullptr, CLSCTX_INPROC_SERVER, IID_ISQERN3,
                             reinterpret_cast<void**>(qern.put())),
            S_OK);

  ASSERT_EQ(qern->initWrite(), S_OK);
  ASSERT_EQ(qern->startRecord(12, 0x0550), S_OK);
  ASSERT_EQ(qern->saveUShort(7), S_OK);
  ASSERT_EQ(qern->startRecord(13, 0x0550), S_OK);
  BSTR abc = SysAllocString(L"abc");
  ASSERT_EQ(qern->saveBSTR(abc), S_OK);
  SysFreeString(abc);
  ASSERT_EQ(qern->endRecord(), S_OK);
  ASSERT_EQ(qern->endRecord(), S_OK);
  BYTE* written = nullptr;
  ULONG count = 0;
  ASSERT_EQ(qern->getWriteBuf(&written, &count), S_OK);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(Bytes(written, written + count), kNestedRecords);
  CoTaskMemFree(written);

  Bytes input = kNestedRecords;
  ASSERT_EQ(qern->initRead(input.data(), static_cast<ULONG>(input.size())), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL atEnd = VARIANT_TRUE;
  ASSERT_EQ(qern->loadHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_FALSE);
  EXPECT_EQ(header.recordType, 12);
  EXPECT_EQ(header.schema, 0x0550);
  EXPECT_EQ(header.byteValueLength, 9u);
  EXPECT_EQ(header.headerLength, 3u);
  USHORT value = 0;
  ASSERT_EQ(qern->loadUShort(&value, &atEnd), S_OK);
  EXPECT_EQ(value, 7);
  ASSERT_EQ(qern->readHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(header.recordType, 13);
  EXPECT_EQ(header.byteValueLength, 4u);
  BSTR text = nullptr;
  ASSERT_EQ(qern->loadBSTR(&text, &atEnd), S_OK);
  EXPECT_EQ(takeBstr(text), L"abc");
  ASSERT_EQ(qern->loadHeader(&header, &atEnd), S_OK);
  EXPECT_EQ(atEnd, VARIANT_TRUE);
}

// The object is created inside the caller's apartment in either kind ("Both"): no proxy could
// carry these interfaces, which have no marshalling code, so a working call proves a direct one.
TEST(Registered, CreatesThroughTheRegistryAndWritesAndReadsInBothApartmentKinds) {
  for (Apartment apartment : {Apartment::SingleThreaded, Apartment::Multithreaded}) {
    SCOPED_TRACE(apartmentName(apartment));
    EXPECT_EQ(runInApartment(apartment, writeAndReadNestedRecords), S_OK);
  }
}

TEST(Registered, CreatesByProgrammaticIdentifier) {
  EXPECT_EQ(runInApartment(Apartment::Multithreaded,
                           [] {
                             CLSID clsid = GUID_NULL;
                             ASSERT_EQ(CLSIDFromProgID(L"Brelmark10.Qern.1", &clsid), S_OK);
                             EXPECT_EQ(bracedGuid(clsid), bracedGuid(CLSID_QERN));
                             ComRef<IUnknown> object;
                             EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                        reinterpret_cast<void**>(object.put())),
                                       S_OK);
                           }),
            S_OK);
}

TEST(Registered, WritesEveryEntryOfTheRegistrationTable) {
  const std::wstring clsid = bracedGuid(CLSID_QERN);
  const std::wstring classKey = L"CLSID\\" + clsid;
  struct Entry {
    std::wstring key;
    const wchar_t* valueName;  // null for the default value
    std::wstring value;
  };
  const std::vector<Entry> table = {
      {L"Brelmark10.Qern.1", nullptr, L"QERN Class 10.0"},
      {L"Brelmark10.Qern.1\\CLSID", nullptr, clsid},
      {classKey, nullptr, L"QERN Class 10.0"},
      {classKey + L"\\ProgID", nullptr, L"Brelmark10.Qern.1"},
      {classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
      {classKey + L"\\TypeLib", nullptr, bracedGuid(LIBID_BrelmarkQERNLib)},
      {classKey + L"\\Version", nullptr, L"10.0"},
  };
  for (const Entry& entry : table) {
    SCOPED_TRACE(std::string(entry.key.begin(), entry.key.end()));
    std::wstring value;
    ASSERT_EQ(readStringValue(HKEY_CLASSES_ROOT, entry.key, entry.valueName, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, entry.value);
  }

  std::wstring server;
  ASSERT_EQ(readDefaultValue(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", &server), ERROR_SUCCESS);
  EXPECT_TRUE(sameFilePath(server, moduleFilePath()))
      << std::string(server.begin(), server.end());
}

TEST(Registered, RegistersTheTypeLibraryForTheModule) {
  EXPECT_EQ(runInApartment(Apartment::Multithreaded,
                           [] {
                             ComRef<ITypeLib> library;
                             ASSERT_EQ(LoadRegTypeLib(LIBID_BrelmarkQERNLib, 10, 0, 0x0409, library.put()), S_OK);
                             BSTR path = nullptr;
                             ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_BrelmarkQERNLib, 10, 0, 0x0409, &path), S_OK);
                             const std::wstring registered = takeBstr(path);
                             EXPECT_TRUE(sameFilePath(registered, moduleFilePath()))
                                 << std::string(registered.begin(), registered.end());
                           }),
            S_OK);

  // The platform names the version key in hexadecimal: 10.0 is "a.0".
  std::wstring name;
  ASSERT_EQ(readDefaultValue(HKEY_CLASSES_ROOT, L"TypeLib\\" + bracedGuid(LIBID_BrelmarkQERNLib) + L"\\a.0", &name),
            ERROR_SUCCESS);
  EXPECT_EQ(name, L"QERN Library 10.0");
}

}  // namespace
