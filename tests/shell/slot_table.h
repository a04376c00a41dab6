// The published slot table of the QERN interfaces, the one reference the slot and IDL tests check against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qern::testing {

struct SlotParameter {
  std::string direction;  // "in", "out", "out,retval", "in,out", or "" when no direction is recorded
  std::string type;       // in the type library's notation, e.g. VT_PTR(VT_UI4)
  std::string name;
};

struct PublishedSlot {
  int slot;
  std::string interfaceName;
  std::string name;
  bool propertyGet;
  std::vector<SlotParameter> parameters;

  // The type library's automatic numbering: the interface's base plus the index within it.
  uint32_t memberId() const {
    if (interfaceName == "ISQERN") return 0x60010000u + static_cast<uint32_t>(slot - 3);
    if (interfaceName == "ISQERN2") return 0x60020000u + static_cast<uint32_t>(slot - 57);
    return 0x60030000u + static_cast<uint32_t>(slot - 59);
  }
  std::string helpString() const { return name == "initRead2" ? "method initRead2" : name; }
};

// Slots 3 to 59; slots 0 to 2 are IUnknown's.
inline const std::vector<PublishedSlot>& publishedSlots() {
  static const std::vector<PublishedSlot> slots = {
      {3, "ISQERN", "UnreadBytesForCurRec", true, {{"out,retval", "VT_PTR(VT_UI4)", "pVal"}}},
      {4, "ISQERN", "loadHeader", false,
       {{"out", "VT_PTR(USERDEFINED(QERNHeaderDataTag))", "hdr"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {5, "ISQERN", "startRecord", false, {{"in", "VT_UI2", "recordType_"}, {"in", "VT_UI2", "schema"}}},
      {6, "ISQERN", "endRecord", false, {}},
      {7, "ISQERN", "Size", true, {{"out,retval", "VT_PTR(VT_UI4)", "pVal"}}},
      {8, "ISQERN", "initRead", false, {{"in", "VT_PTR(VT_UI1)", "bStream"}, {"in", "VT_UI4", "ulLength"}}},
      {9, "ISQERN", "close", false, {}},
      {10, "ISQERN", "reset", false, {}},
      {11, "ISQERN", "seek", false, {{"in", "VT_I4", "byteLength"}}},
      {12, "ISQERN", "loadBlock", false,
       {{"out", "VT_PTR(VT_UI1)", "buffer"}, {"in", "VT_UI4", "blockSize"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {13, "ISQERN", "load", false,
       {{"in,out", "VT_PTR(VT_VARIANT)", "vtParam"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {14, "ISQERN", "loadDateTime", false,
       {{"out", "VT_PTR(VT_DATE)", "date"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {15, "ISQERN", "loadTime", false,
       {{"out", "VT_PTR(VT_DATE)", "date"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {16, "ISQERN", "loadTwip", false, {{"out", "VT_PTR(VT_I4)", "td"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {17, "ISQERN", "loadTwipPoint", false,
       {{"out", "VT_PTR(VT_I4)", "tpx"}, {"out", "VT_PTR(VT_I4)", "tpy"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {18, "ISQERN", "loadTwipRect", false,
       {{"out", "VT_PTR(VT_I4)", "trTop"},
        {"out", "VT_PTR(VT_I4)", "trBottom"},
        {"out", "VT_PTR(VT_I4)", "trLeft"},
        {"out", "VT_PTR(VT_I4)", "trRight"},
        {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {19, "ISQERN", "loadTwipSize", false,
       {{"out", "VT_PTR(VT_I4)", "tscx"}, {"out", "VT_PTR(VT_I4)", "tscy"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {20, "ISQERN", "loadEnum", false, {{"out", "VT_PTR(VT_INT)", "e"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {21, "ISQERN", "loadDouble", false,
       {{"out", "VT_PTR(VT_R8)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {22, "ISQERN", "loadFloat", false,
       {{"out", "VT_PTR(VT_R4)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {23, "ISQERN", "loadBSTR", false,
       {{"out", "VT_PTR(VT_BSTR)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {24, "ISQERN", "loadByte", false,
       {{"out", "VT_PTR(VT_UI1)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {25, "ISQERN", "loadLong", false,
       {{"out", "VT_PTR(VT_I4)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {26, "ISQERN", "loadULong", false,
       {{"out", "VT_PTR(VT_UI4)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {27, "ISQERN", "loadShort", false,
       {{"out", "VT_PTR(VT_I2)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {28, "ISQERN", "loadUShort", false,
       {{"out", "VT_PTR(VT_UI2)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {29, "ISQERN", "loadDate", false,
       {{"out", "VT_PTR(VT_DATE)", "date"}, {"out,retval", "VT_PTR(VT_BOOL)", "isEnd"}}},
      {30, "ISQERN", "loadChar", false,
       {{"out", "VT_PTR(VT_UI1)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "isEnd"}}},
      {31, "ISQERN", "loadSChar", false,
       {{"out", "VT_PTR(VT_I1)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "isEnd"}}},
      {32, "ISQERN", "load8_16", false,
       {{"out", "VT_PTR(VT_UI2)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "isEnd"}}},
      {33, "ISQERN", "load16_32", false,
       {{"out", "VT_PTR(VT_UI4)", "aVal"}, {"out,retval", "VT_PTR(VT_BOOL)", "isEnd"}}},
      {34, "ISQERN", "save16_8", false, {{"in", "VT_I2", "aVal"}}},
      {35, "ISQERN", "save32_16", false, {{"in", "VT_I4", "aVal"}}},
      {36, "ISQERN", "initWrite", false, {}},
      {37, "ISQERN", "saveByte", false, {{"in", "VT_UI1", "aVal"}}},
      {38, "ISQERN", "saveBlock", false, {{"in", "VT_PTR(VT_UI1)", "aBuf"}, {"in", "VT_UI4", "ulLength"}}},
      {39, "ISQERN", "saveChar", false, {{"in", "VT_UI1", "aVal"}}},
      {40, "ISQERN", "saveSChar", false, {{"in", "VT_I1", "aVal"}}},
      {41, "ISQERN", "saveDouble", false, {{"in", "VT_R8", "aVal"}}},
      {42, "ISQERN", "saveShort", false, {{"in", "VT_I2", "aVal"}}},
      {43, "ISQERN", "saveUShort", false, {{"in", "VT_UI2", "aVal"}}},
      {44, "ISQERN", "saveLong", false, {{"in", "VT_I4", "aVal"}}},
      {45, "ISQERN", "saveULong", false, {{"in", "VT_UI4", "aVal"}}},
      {46, "ISQERN", "saveEnum", false, {{"in", "VT_INT", "aVal"}}},
      {47, "ISQERN", "saveBSTR", false, {{"in", "VT_BSTR", "aVal"}}},
      {48, "ISQERN", "saveDate", false, {{"in", "VT_DATE", "aDate"}}},
      {49, "ISQERN", "saveTime", false, {{"in", "VT_DATE", "aDate"}}},
      {50, "ISQERN", "saveDateTime", false, {{"in", "VT_DATE", "aDate"}}},
      {51, "ISQERN", "saveTwip", false, {{"in", "VT_I4", "aVal"}}},
      {52, "ISQERN", "saveTwipSize", false, {{"in", "VT_I4", "tscx"}, {"in", "VT_I4", "tscy"}}},
      {53, "ISQERN", "saveTwipPoint", false, {{"in", "VT_I4", "tpx"}, {"in", "VT_I4", "tpy"}}},
      {54, "ISQERN", "saveTwipRect", false,
       {{"in", "VT_I4", "trTop"}, {"in", "VT_I4", "trBottom"}, {"in", "VT_I4", "trLeft"}, {"in", "VT_I4", "trRight"}}},
      {55, "ISQERN", "init", false, {{"", "VT_PTR(USERDEFINED(IStream))", "pStream"}}},
      {56, "ISQERN", "getWriteBuf", false,
       {{"out", "VT_PTR(VT_PTR(VT_UI1))", "pBuf"}, {"out", "VT_PTR(VT_UI4)", "pcActual"}}},
      {57, "ISQERN2", "initRead2", false, {{"in", "VT_PTR(VT_UI1)", "bStream"}, {"in", "VT_UI4", "ulLength"}}},
      {58, "ISQERN2", "readHeader", false,
       {{"out", "VT_PTR(USERDEFINED(QERNHeaderDataTag))", "hdr"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
      {59, "ISQERN3", "loadString", false,
       {{"in", "VT_PTR(USERDEFINED(ISequentialStream))", "pStream"}, {"out", "VT_PTR(VT_BOOL)", "vbIsEnd"}}},
  };
  return slots;
}

}  // namespace qern::testing
