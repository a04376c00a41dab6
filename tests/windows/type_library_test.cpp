// The type library in qern.dll, read back through the platform's LoadTypeLibEx, ITypeLib and ITypeInfo.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "module_file.h"
#include "qern_base/com_ref.h"
#include "tests/shell/slot_table.h"

namespace {

using qern::ComRef;
using qern::windows_checks::bracedGuid;
using qern::windows_checks::moduleFilePath;
using qern::windows_checks::takeBstr;

// The automation library the type library takes IUnknown from.
constexpr GUID kStdOleLibrary = {0x00020430, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class TypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadTypeLibEx(moduleFilePath().c_str(), REGKIND_NONE, library_.put()), S_OK);
  }

  ComRef<ITypeInfo> infoOf(REFGUID guid) {
    ComRef<ITypeInfo> info;
    EXPECT_EQ(library_->GetTypeInfoOfGuid(guid, info.put()), S_OK);
    return info;
  }

  ComRef<ITypeLib> library_;
};

std::wstring nameOf(ITypeInfo* info, MEMBERID member = MEMBERID_NIL) {
  BSTR name = nullptr;
  info->GetDocumentation(member, &name, nullptr, nullptr, nullptr);
  return takeBstr(name);
}

std::wstring helpStringOf(ITypeInfo* info, MEMBERID member = MEMBERID_NIL) {
  BSTR help = nullptr;
  info->GetDocumentation(member, nullptr, &help, nullptr, nullptr);
  return takeBstr(help);
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A type in the slot table's notation: VT_UI4, VT_PTR(VT_BOOL), VT_PTR(USERDEFINED(QERNHeaderDataTag)).
std::string describe(ITypeInfo* owner, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return "VT_PTR(" + describe(owner, *type.lptdesc) + ")";
    case VT_USERDEFINED: {
      ComRef<ITypeInfo> referenced;
      if (owner->GetRefTypeInfo(type.hreftype, referenced.put()) != S_OK) return "USERDEFINED(?)";
      return "USERDEFINED(" + narrow(nameOf(referenced.get())) + ")";
    }
    case VT_UI1: return "VT_UI1";
    case VT_I1: return "VT_I1";
    case VT_UI2: return "VT_UI2";
    case VT_I2: return "VT_I2";
    case VT_UI4: return "VT_UI4";
    case VT_I4: return "VT_I4";
    case VT_INT: return "VT_INT";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_BOOL: return "VT_BOOL";
    case VT_VARIANT: return "VT_VARIANT";
    case VT_HRESULT: return "VT_HRESULT";
    default: return "VT(" + std::to_string(type.vt) + ")";
  }
}

// A direction in the slot table's notation: "in", "out", "out,retval", "in,out", or "" for none.
std::string directionOf(USHORT flags) {
  std::string text;
  if (flags & PARAMFLAG_FIN) text += "in,";
  if (flags & PARAMFLAG_FOUT) text += "out,";
  if (flags & PARAMFLAG_FRETVAL) text += "retval,";
  if (!text.empty()) text.pop_back();
  return text;
}

TEST_F(TypeLibrary, LibraryAttributes) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(bracedGuid(attributes->guid), bracedGuid(LIBID_BrelmarkQERNLib));
  EXPECT_EQ(attributes->wMajorVerNum, 10);
  EXPECT_EQ(attributes->wMinorVerNum, 0);
  EXPECT_EQ(attributes->lcid, 0x0409u);
  EXPECT_EQ(attributes->syskind, SYS_WIN32);
  // No declared flags; the loader may add its own (the platform marks a library read from a file).
  EXPECT_EQ(attributes->wLibFlags & (LIBFLAG_FRESTRICTED | LIBFLAG_FCONTROL | LIBFLAG_FHIDDEN), 0);
  library_->ReleaseTLibAttr(attributes);

  BSTR name = nullptr;
  BSTR help = nullptr;
  BSTR helpFile = nullptr;
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, &helpFile), S_OK);
  EXPECT_EQ(takeBstr(name), L"BrelmarkQERNLib");
  EXPECT_EQ(takeBstr(help), L"QERN Library 10.0");
  EXPECT_EQ(takeBstr(helpFile), L"");
}

std::wstring kindName(TYPEKIND kind) {
  switch (kind) {
    case TKIND_COCLASS: return L"coclass";
    case TKIND_INTERFACE: return L"interface";
    case TKIND_RECORD: return L"record";
    case TKIND_ALIAS: return L"alias";
    case TKIND_DISPATCH: return L"dispatch";
    case TKIND_ENUM: return L"enum";
    default: return L"kind" + std::to_wstring(kind);
  }
}

// The entries in the order widl writes them. Two details are widl's own: it writes a base interface
// before the interface derived from it (ISequentialStream before IStream), and it carries the GUID
// record that tagSTATSTG uses itself, as it imports only interfaces from stdole2.tlb.
TEST_F(TypeLibrary, EntriesInOrder) {
  const std::vector<std::wstring> expected = {
      L"coclass QERN",
      L"interface ISQERN",
      L"record QERNHeaderDataTag",
      L"interface ISequentialStream",
      L"interface IStream",
      L"record _LARGE_INTEGER",
      L"record _ULARGE_INTEGER",
      L"record tagSTATSTG",
      L"record _FILETIME",
      L"record GUID",
      L"interface ISQERN2",
      L"interface ISQERN3",
  };
  std::vector<std::wstring> entries;
  for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
    BSTR name = nullptr;
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(library_->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
    ASSERT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    entries.push_back(kindName(kind) + L" " + takeBstr(name));
  }
  EXPECT_EQ(entries, expected);
}

TEST_F(TypeLibrary, CoclassListsTheThreeInterfacesWithISQERNAsDefault) {
  ComRef<ITypeInfo> coclass = infoOf(CLSID_QERN);
  ASSERT_TRUE(coclass);
  EXPECT_EQ(nameOf(coclass.get()), L"QERN");
  EXPECT_EQ(helpStringOf(coclass.get()), L"QERN Class 10.0");

  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attributes->cImplTypes, 3);
  const WORD implemented = attributes->cImplTypes;
  coclass->ReleaseTypeAttr(attributes);

  const std::vector<std::wstring> names = {L"ISQERN", L"ISQERN2", L"ISQERN3"};
  for (UINT i = 0; i < implemented && i < names.size(); ++i) {
    SCOPED_TRACE(i);
    HREFTYPE reference = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
    ComRef<ITypeInfo> implementedInfo;
    ASSERT_EQ(coclass->GetRefTypeInfo(reference, implementedInfo.put()), S_OK);
    EXPECT_EQ(nameOf(implementedInfo.get()), names[i]);
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, i == 0 ? IMPLTYPEFLAG_FDEFAULT : 0);
  }
}

TEST_F(TypeLibrary, InterfacesArePlainCustomInterfacesInAChain) {
  struct Expected {
    const IID* iid;
    const wchar_t* name;
    const wchar_t* help;
    WORD functions;
    const wchar_t* base;
  };
  const Expected interfaces[] = {
      {&IID_ISQERN, L"ISQERN", L"ISQERN Interface", 54, L"IUnknown"},
      {&IID_ISQERN2, L"ISQERN2", L"ISQERN2 Interface", 2, L"ISQERN"},
      {&IID_ISQERN3, L"ISQERN3", L"ISQERN3 Interface", 1, L"ISQERN2"},
  };
  for (const Expected& expected : interfaces) {
    SCOPED_TRACE(expected.name);
    ComRef<ITypeInfo> info = infoOf(*expected.iid);
    ASSERT_TRUE(info);
    EXPECT_EQ(nameOf(info.get()), expected.name);
    EXPECT_EQ(helpStringOf(info.get()), expected.help);

    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attributes->cFuncs, expected.functions);
    EXPECT_EQ(attributes->cImplTypes, 1);
    EXPECT_FALSE(attributes->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE));
    info->ReleaseTypeAttr(attributes);

    HREFTYPE reference = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &reference), S_OK);
    ComRef<ITypeInfo> base;
    ASSERT_EQ(info->GetRefTypeInfo(reference, base.put()), S_OK);
    EXPECT_EQ(nameOf(base.get()), expected.base);
  }
}

TEST_F(TypeLibrary, IUnknownComesFromTheAutomationLibrary) {
  ComRef<ITypeInfo> isqern = infoOf(IID_ISQERN);
  ASSERT_TRUE(isqern);
  HREFTYPE reference = 0;
  ASSERT_EQ(isqern->GetRefTypeOfImplType(0, &reference), S_OK);
  ComRef<ITypeInfo> unknown;
  ASSERT_EQ(isqern->GetRefTypeInfo(reference, unknown.put()), S_OK);
  ComRef<ITypeLib> container;
  UINT index = 0;
  ASSERT_EQ(unknown->GetContainingTypeLib(container.put(), &index), S_OK);
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(container->GetLibAttr(&attributes), S_OK);
  EXPECT_EQ(bracedGuid(attributes->guid), bracedGuid(kStdOleLibrary));
  container->ReleaseTLibAttr(attributes);
}

// Every method against the published slot table: member id, kind, name, help string, slot offset,
// parameter names, directions and types, and the HRESULT result.
TEST_F(TypeLibrary, EveryMethodMatchesTheSlotTable) {
  const std::map<std::string, std::pair<const IID*, int>> interfaces = {
      {"ISQERN", {&IID_ISQERN, 3}}, {"ISQERN2", {&IID_ISQERN2, 57}}, {"ISQERN3", {&IID_ISQERN3, 59}}};
  ASSERT_EQ(qern::testing::publishedSlots().size(), 57u);
  for (const qern::testing::PublishedSlot& method : qern::testing::publishedSlots()) {
    SCOPED_TRACE(method.name);
    const auto& [iid, firstSlot] = interfaces.at(method.interfaceName);
    ComRef<ITypeInfo> info = infoOf(*iid);
    ASSERT_TRUE(info);

    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(method.slot - firstSlot), &function), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(function->memid), method.memberId());
    EXPECT_EQ(function->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(function->invkind, method.propertyGet ? INVOKE_PROPERTYGET : INVOKE_FUNC);
    EXPECT_EQ(function->callconv, CC_STDCALL);
    // The platform reports slot offsets in the pointer size of the process that loaded the library.
    EXPECT_EQ(function->oVft, method.slot * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(describe(info.get(), function->elemdescFunc.tdesc), "VT_HRESULT");
    ASSERT_EQ(function->cParams, static_cast<SHORT>(method.parameters.size()));

    std::vector<BSTR> names(method.parameters.size() + 1, nullptr);
    UINT count = 0;
    ASSERT_EQ(info->GetNames(function->memid, names.data(), static_cast<UINT>(names.size()), &count), S_OK);
    std::vector<std::string> namesRead;
    for (UINT i = 0; i < count; ++i) namesRead.push_back(narrow(takeBstr(names[i])));
    std::vector<std::string> namesExpected = {method.name};
    for (const auto& parameter : method.parameters) namesExpected.push_back(parameter.name);
    EXPECT_EQ(namesRead, namesExpected);

    for (size_t i = 0; i < method.parameters.size(); ++i) {
      SCOPED_TRACE(method.parameters[i].name);
      const ELEMDESC& element = function->lprgelemdescParam[i];
      EXPECT_EQ(directionOf(element.paramdesc.wParamFlags), method.parameters[i].direction);
      EXPECT_EQ(describe(info.get(), element.tdesc), method.parameters[i].type);
    }
    const MEMBERID member = function->memid;
    info->ReleaseFuncDesc(function);
    EXPECT_EQ(narrow(helpStringOf(info.get(), member)), method.helpString());
  }
}

TEST_F(TypeLibrary, HeaderRecordLayout) {
  ComRef<ITypeInfo> record;
  MEMBERID found = 0;
  USHORT wanted = 1;
  OLECHAR name[] = L"QERNHeaderDataTag";
  ASSERT_EQ(library_->FindName(name, 0, record.put(), &found, &wanted), S_OK);
  ASSERT_EQ(wanted, 1);

  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(record->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_RECORD);
  EXPECT_EQ(attributes->cbSizeInstance, 12u);
  EXPECT_EQ(attributes->cbAlignment, 4);
  EXPECT_EQ(bracedGuid(attributes->guid), bracedGuid(GUID_NULL));
  ASSERT_EQ(attributes->cVars, 4);
  record->ReleaseTypeAttr(attributes);

  struct Field {
    const wchar_t* name;
    const char* type;
    ULONG offset;
  };
  const Field fields[] = {
      {L"recordType", "VT_UI2", 0}, {L"schema", "VT_UI2", 2}, {L"byteValueLength", "VT_UI4", 4},
      {L"headerLength", "VT_UI4", 8}};
  for (UINT i = 0; i < 4; ++i) {
    SCOPED_TRACE(fields[i].name);
    VARDESC* variable = nullptr;
    ASSERT_EQ(record->GetVarDesc(i, &variable), S_OK);
    EXPECT_EQ(variable->varkind, VAR_PERINSTANCE);
    EXPECT_EQ(variable->oInst, fields[i].offset);
    EXPECT_EQ(describe(record.get(), variable->elemdescVar.tdesc), fields[i].type);
    EXPECT_EQ(nameOf(record.get(), variable->memid), fields[i].name);
    record->ReleaseVarDesc(variable);
  }
  // The host reads the record by this same layout.
  EXPECT_EQ(offsetof(QERNHeaderDataTag, byteValueLength), 4u);
  EXPECT_EQ(offsetof(QERNHeaderDataTag, headerLength), 8u);
}

}  // namespace
