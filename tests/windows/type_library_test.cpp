// The type library in qern.dll, read back through the platform's LoadTypeLibEx, ITypeLib and ITypeInfo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/com_ref.h"
#include "module_file.h"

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

// A type as the method table writes it: UI4, PTR(BOOL), PTR(USERDEFINED(QERNHeaderDataTag)).
std::wstring describe(ITypeInfo* owner, const TYPEDESC& type) {
  switch (type.vt) {
    case VT_PTR:
      return L"PTR(" + describe(owner, *type.lptdesc) + L")";
    case VT_USERDEFINED: {
      ComRef<ITypeInfo> referenced;
      if (owner->GetRefTypeInfo(type.hreftype, referenced.put()) != S_OK) return L"USERDEFINED(?)";
      return L"USERDEFINED(" + nameOf(referenced.get()) + L")";
    }
    case VT_UI1: return L"UI1";
    case VT_I1: return L"I1";
    case VT_UI2: return L"UI2";
    case VT_I2: return L"I2";
    case VT_UI4: return L"UI4";
    case VT_I4: return L"I4";
    case VT_INT: return L"INT";
    case VT_R4: return L"R4";
    case VT_R8: return L"R8";
    case VT_DATE: return L"DATE";
    case VT_BSTR: return L"BSTR";
    case VT_BOOL: return L"BOOL";
    case VT_VARIANT: return L"VARIANT";
    case VT_HRESULT: return L"HRESULT";
    default: return L"VT" + std::to_wstring(type.vt);
  }
}

std::wstring directionOf(USHORT flags) {
  std::wstring text;
  if (flags & PARAMFLAG_FIN) text += L"in ";
  if (flags & PARAMFLAG_FOUT) text += L"out ";
  if (flags & PARAMFLAG_FRETVAL) text += L"retval ";
  if (!text.empty()) text.pop_back();
  return text;
}

struct Parameter {
  const wchar_t* direction;  // "" where the library records no direction
  const wchar_t* type;
  const wchar_t* name;
};

struct Method {
  int slot;
  const wchar_t* interfaceName;
  const wchar_t* name;
  bool propertyGet;
  std::vector<Parameter> parameters;
};

const std::vector<Method>& methodTable() {
  static const std::vector<Method> table = {
      {3, L"ISQERN", L"UnreadBytesForCurRec", true, {{L"out retval", L"PTR(UI4)", L"pVal"}}},
      {4, L"ISQERN", L"loadHeader", false,
       {{L"out", L"PTR(USERDEFINED(QERNHeaderDataTag))", L"hdr"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {5, L"ISQERN", L"startRecord", false, {{L"in", L"UI2", L"recordType_"}, {L"in", L"UI2", L"schema"}}},
      {6, L"ISQERN", L"endRecord", false, {}},
      {7, L"ISQERN", L"Size", true, {{L"out retval", L"PTR(UI4)", L"pVal"}}},
      {8, L"ISQERN", L"initRead", false, {{L"in", L"PTR(UI1)", L"bStream"}, {L"in", L"UI4", L"ulLength"}}},
      {9, L"ISQERN", L"close", false, {}},
      {10, L"ISQERN", L"reset", false, {}},
      {11, L"ISQERN", L"seek", false, {{L"in", L"I4", L"byteLength"}}},
      {12, L"ISQERN", L"loadBlock", false,
       {{L"out", L"PTR(UI1)", L"buffer"}, {L"in", L"UI4", L"blockSize"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {13, L"ISQERN", L"load", false,
       {{L"in out", L"PTR(VARIANT)", L"vtParam"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {14, L"ISQERN", L"loadDateTime", false,
       {{L"out", L"PTR(DATE)", L"date"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {15, L"ISQERN", L"loadTime", false, {{L"out", L"PTR(DATE)", L"date"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {16, L"ISQERN", L"loadTwip", false, {{L"out", L"PTR(I4)", L"td"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {17, L"ISQERN", L"loadTwipPoint", false,
       {{L"out", L"PTR(I4)", L"tpx"}, {L"out", L"PTR(I4)", L"tpy"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {18, L"ISQERN", L"loadTwipRect", false,
       {{L"out", L"PTR(I4)", L"trTop"},
        {L"out", L"PTR(I4)", L"trBottom"},
        {L"out", L"PTR(I4)", L"trLeft"},
        {L"out", L"PTR(I4)", L"trRight"},
        {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {19, L"ISQERN", L"loadTwipSize", false,
       {{L"out", L"PTR(I4)", L"tscx"}, {L"out", L"PTR(I4)", L"tscy"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {20, L"ISQERN", L"loadEnum", false, {{L"out", L"PTR(INT)", L"e"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {21, L"ISQERN", L"loadDouble", false, {{L"out", L"PTR(R8)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {22, L"ISQERN", L"loadFloat", false, {{L"out", L"PTR(R4)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {23, L"ISQERN", L"loadBSTR", false, {{L"out", L"PTR(BSTR)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {24, L"ISQERN", L"loadByte", false, {{L"out", L"PTR(UI1)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {25, L"ISQERN", L"loadLong", false, {{L"out", L"PTR(I4)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {26, L"ISQERN", L"loadULong", false, {{L"out", L"PTR(UI4)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {27, L"ISQERN", L"loadShort", false, {{L"out", L"PTR(I2)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {28, L"ISQERN", L"loadUShort", false, {{L"out", L"PTR(UI2)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"vbIsEnd"}}},
      {29, L"ISQERN", L"loadDate", false, {{L"out", L"PTR(DATE)", L"date"}, {L"out retval", L"PTR(BOOL)", L"isEnd"}}},
      {30, L"ISQERN", L"loadChar", false, {{L"out", L"PTR(UI1)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"isEnd"}}},
      {31, L"ISQERN", L"loadSChar", false, {{L"out", L"PTR(I1)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"isEnd"}}},
      {32, L"ISQERN", L"load8_16", false, {{L"out", L"PTR(UI2)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"isEnd"}}},
      {33, L"ISQERN", L"load16_32", false, {{L"out", L"PTR(UI4)", L"aVal"}, {L"out retval", L"PTR(BOOL)", L"isEnd"}}},
      {34, L"ISQERN", L"save16_8", false, {{L"in", L"I2", L"aVal"}}},
      {35, L"ISQERN", L"save32_16", false, {{L"in", L"I4", L"aVal"}}},
      {36, L"ISQERN", L"initWrite", false, {}},
      {37, L"ISQERN", L"saveByte", false, {{L"in", L"UI1", L"aVal"}}},
      {38, L"ISQERN", L"saveBlock", false, {{L"in", L"PTR(UI1)", L"aBuf"}, {L"in", L"UI4", L"ulLength"}}},
      {39, L"ISQERN", L"saveChar", false, {{L"in", L"UI1", L"aVal"}}},
      {40, L"ISQERN", L"saveSChar", false, {{L"in", L"I1", L"aVal"}}},
      {41, L"ISQERN", L"saveDouble", false, {{L"in", L"R8", L"aVal"}}},
      {42, L"ISQERN", L"saveShort", false, {{L"in", L"I2", L"aVal"}}},
      {43, L"ISQERN", L"saveUShort", false, {{L"in", L"UI2", L"aVal"}}},
      {44, L"ISQERN", L"saveLong", false, {{L"in", L"I4", L"aVal"}}},
      {45, L"ISQERN", L"saveULong", false, {{L"in", L"UI4", L"aVal"}}},
      {46, L"ISQERN", L"saveEnum", false, {{L"in", L"INT", L"aVal"}}},
      {47, L"ISQERN", L"saveBSTR", false, {{L"in", L"BSTR", L"aVal"}}},
      {48, L"ISQERN", L"saveDate", false, {{L"in", L"DATE", L"aDate"}}},
      {49, L"ISQERN", L"saveTime", false, {{L"in", L"DATE", L"aDate"}}},
      {50, L"ISQERN", L"saveDateTime", false, {{L"in", L"DATE", L"aDate"}}},
      {51, L"ISQERN", L"saveTwip", false, {{L"in", L"I4", L"aVal"}}},
      {52, L"ISQERN", L"saveTwipSize", false, {{L"in", L"I4", L"tscx"}, {L"in", L"I4", L"tscy"}}},
      {53, L"ISQERN", L"saveTwipPoint", false, {{L"in", L"I4", L"tpx"}, {L"in", L"I4", L"tpy"}}},
      {54, L"ISQERN", L"saveTwipRect", false,
       {{L"in", L"I4", L"trTop"}, {L"in", L"I4", L"trBottom"}, {L"in", L"I4", L"trLeft"}, {L"in", L"I4", L"trRight"}}},
      {55, L"ISQERN", L"init", false, {{L"", L"PTR(USERDEFINED(IStream))", L"pStream"}}},
      {56, L"ISQERN", L"getWriteBuf", false, {{L"out", L"PTR(PTR(UI1))", L"pBuf"}, {L"out", L"PTR(UI4)", L"pcActual"}}},
      {57, L"ISQERN2", L"initRead2", false, {{L"in", L"PTR(UI1)", L"bStream"}, {L"in", L"UI4", L"ulLength"}}},
      {58, L"ISQERN2", L"readHeader", false,
       {{L"out", L"PTR(USERDEFINED(QERNHeaderDataTag))", L"hdr"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
      {59, L"ISQERN3", L"loadString", false,
       {{L"in", L"PTR(USERDEFINED(ISequentialStream))", L"pStream"}, {L"out", L"PTR(BOOL)", L"vbIsEnd"}}},
  };
  return table;
}

// The slot's member id: automatic numbering per interface, by the index within it.
MEMBERID memberIdOf(int slot) {
  if (slot <= 56) return 0x60010000 + (slot - 3);
  if (slot <= 58) return 0x60020000 + (slot - 57);
  return 0x60030000;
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

// Every method against the slot table: member id, kind, name, help string, slot offset, parameter
// names, directions and types, and the HRESULT result.
TEST_F(TypeLibrary, EveryMethodMatchesTheSlotTable) {
  const int firstSlotOf[] = {3, 57, 59};
  const IID* iids[] = {&IID_ISQERN, &IID_ISQERN2, &IID_ISQERN3};
  for (const Method& method : methodTable()) {
    SCOPED_TRACE(method.name);
    const int which = method.slot <= 56 ? 0 : method.slot <= 58 ? 1 : 2;
    ComRef<ITypeInfo> info = infoOf(*iids[which]);
    ASSERT_TRUE(info);
    EXPECT_EQ(nameOf(info.get()), method.interfaceName);

    FUNCDESC* function = nullptr;
    ASSERT_EQ(info->GetFuncDesc(static_cast<UINT>(method.slot - firstSlotOf[which]), &function), S_OK);
    EXPECT_EQ(function->memid, memberIdOf(method.slot));
    EXPECT_EQ(function->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(function->invkind, method.propertyGet ? INVOKE_PROPERTYGET : INVOKE_FUNC);
    EXPECT_EQ(function->callconv, CC_STDCALL);
    // The platform reports slot offsets in the pointer size of the process that loaded the library.
    EXPECT_EQ(function->oVft, method.slot * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(describe(info.get(), function->elemdescFunc.tdesc), L"HRESULT");
    ASSERT_EQ(function->cParams, static_cast<SHORT>(method.parameters.size()));

    std::vector<BSTR> names(method.parameters.size() + 1, nullptr);
    UINT count = 0;
    ASSERT_EQ(info->GetNames(function->memid, names.data(), static_cast<UINT>(names.size()), &count), S_OK);
    EXPECT_EQ(count, names.size());
    EXPECT_EQ(takeBstr(names[0]), method.name);
    for (size_t i = 0; i < method.parameters.size(); ++i) {
      SCOPED_TRACE(method.parameters[i].name);
      EXPECT_EQ(i + 1 < count ? takeBstr(names[i + 1]) : std::wstring(), method.parameters[i].name);
      const ELEMDESC& element = function->lprgelemdescParam[i];
      EXPECT_EQ(directionOf(element.paramdesc.wParamFlags), method.parameters[i].direction);
      EXPECT_EQ(describe(info.get(), element.tdesc), method.parameters[i].type);
    }
    info->ReleaseFuncDesc(function);

    const std::wstring expectedHelp = method.slot == 57 ? L"method initRead2" : method.name;
    EXPECT_EQ(helpStringOf(info.get(), memberIdOf(method.slot)), expectedHelp);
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
    const wchar_t* type;
    ULONG offset;
  };
  const Field fields[] = {
      {L"recordType", L"UI2", 0}, {L"schema", L"UI2", 2}, {L"byteValueLength", L"UI4", 4}, {L"headerLength", L"UI4", 8}};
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
