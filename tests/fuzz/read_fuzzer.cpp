// Fuzz target: arbitrary bytes bound for reading, then a fuzzer-chosen sequence of reading operations,
// each checked against a small model of the position, the unread count and the values it must give.
//
// Input: a 2-byte big-endian length L, L bytes of record stream, then the program: one byte choosing
// how the bytes are bound (initRead, initRead2, init with a host stream, or the re-entrant mode of
// reentrant_session.h over a host stream of them), then operations, each an opcode byte followed by
// its arguments.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reentrant_session.h"
#include "qern/qern.h"

namespace {

using qern::fuzz::Program;
using Bytes = std::vector<uint8_t>;

constexpr int kMostOperations = 256;
constexpr ULONG kLargestBlock = 70000;
constexpr uint64_t kMaxStringBytes = (0xFFFFFFFFull - 2) / 2;

ISQERN3* createObject() {
  IClassFactory* factory = nullptr;
  QERN_FUZZ_CHECK(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK, "class object");
  ISQERN3* object = nullptr;
  QERN_FUZZ_CHECK(factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&object)) == S_OK, "object");
  factory->Release();
  return object;
}

// What reading must give: the same position, unread count and string mode as the component keeps.
struct Model {
  const Bytes& data;
  bool bound = false;
  uint64_t position = 0;
  int64_t unread = 0;
  bool counted = false;

  // Delivers what lies at the position, as a memory stream's Read does.
  Bytes read(uint32_t count) {
    Bytes delivered;
    if (position < data.size()) {
      const uint64_t available = data.size() - position;
      delivered.assign(data.begin() + static_cast<std::ptrdiff_t>(position),
                       data.begin() + static_cast<std::ptrdiff_t>(position + (count < available ? count : available)));
    }
    position += delivered.size();
    unread -= static_cast<int64_t>(delivered.size());
    return delivered;
  }

  // A fixed-width value: big-endian, bytes that did not arrive read as zero.
  uint64_t fixed(uint32_t width, bool& end) {
    const Bytes got = read(width);
    end = got.size() != width;
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | (i < got.size() ? got[i] : 0);
    return value;
  }

  uint32_t compact(bool wide, bool& end) {
    const uint32_t width = wide ? 2 : 1;
    const uint32_t flag = wide ? 0x8000 : 0x80;
    const uint64_t first = fixed(width, end);
    if (end) return 0;
    if (!(first & flag)) return static_cast<uint32_t>(first);
    const uint64_t second = fixed(width, end);
    if (end) return 0;
    return static_cast<uint32_t>(((first & (flag - 1)) << (8 * width)) | second);
  }

  // The header at the position; false when a field ran short (the flag then set).
  void header(QERNHeaderDataTag& h, bool& end) {
    const uint64_t word = fixed(2, end);
    if (end) {
      h = {};
      return;
    }
    h.headerLength = 2;
    counted = (word & 0x1000) != 0;
    h.recordType = static_cast<USHORT>(word & 0x0FFF);
    if ((word & 0x0400) && !(word & 0x03FF)) {
      h.recordType = static_cast<USHORT>(fixed(2, end));
      if (end) return;
      h.headerLength += 2;
    }
    if (word & 0x2000) {
      h.schema = static_cast<USHORT>(fixed(2, end));
      if (end) return;
      h.headerLength += 2;
    } else {
      h.schema = 0x0550;
    }
    h.byteValueLength = 0;
    const uint32_t widths[4] = {0, 1, 2, 4};
    const uint32_t width = widths[word >> 14];
    if (width == 0) return;
    const uint64_t length = fixed(width, end);
    if (end) return;
    h.headerLength += width;
    h.byteValueLength = static_cast<ULONG>(length);
  }

  // The string at the position as the host receives it: absent (null), or its units.
  bool text(std::vector<uint16_t>& units, HRESULT& status) {
    units.clear();
    status = S_OK;
    Bytes stored;
    if (counted) {
      bool end = false;
      const uint64_t length = fixed(4, end);
      if (end) {
        status = E_FAIL;
        return false;
      }
      if (length == 0) return false;
      if (length == 1) {
        position += 1;
        unread -= 1;
        return true;
      }
      // No string can have a length whose UTF-16 form would not fit one Write: refused unread.
      if (length > kMaxStringBytes) {
        status = E_OUTOFMEMORY;
        return false;
      }
      stored = read(static_cast<uint32_t>(length));
      // Missing bytes are zeros; a few are enough to end a cut-off sequence and the text.
      stored.resize(stored.size() + static_cast<size_t>(std::min<uint64_t>(length - stored.size(), 8)), 0);
    } else {
      const Bytes first = read(1);
      if (first.empty()) {
        status = E_FAIL;
        return false;
      }
      if (first[0] == 0) return false;
      stored = first;
      for (;;) {
        const Bytes next = read(1);
        if (next.empty()) break;
        stored.push_back(next[0]);
        if (next[0] == 0) break;
      }
    }
    std::vector<uint16_t> decoded;
    size_t consumed = 0;
    qern::fuzz::referenceUtf8ToUtf16(stored, stored.size(), decoded, consumed);
    for (uint16_t unit : decoded) {
      if (unit == 0) break;
      units.push_back(unit);
    }
    return true;
  }
};

void bind(ISQERN3* q, Model& m, uint8_t choice, IStream* hostStream, HGLOBAL hostBlock) {
  BYTE empty = 0;
  BYTE* bytes = m.data.empty() ? &empty : const_cast<BYTE*>(m.data.data());
  HRESULT hr = S_OK;
  switch (choice % 3) {
    case 0: hr = q->initRead(bytes, static_cast<ULONG>(m.data.size())); break;
    case 1: hr = q->initRead2(static_cast<BYTE*>(hostBlock), 0); break;
    default: hr = q->init(hostStream); break;
  }
  QERN_FUZZ_CHECK(hr == S_OK, "binding answered 0x%08x", static_cast<unsigned>(hr));
  m.bound = true;
  m.position = 0;
  m.unread = 0;
}

template <class T>
void checkFixed(const char* name, HRESULT hr, T value, VARIANT_BOOL end, Model& m, uint32_t width) {
  bool modelEnd = false;
  const uint64_t expected = m.fixed(width, modelEnd);
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof value);
  QERN_FUZZ_CHECK(hr == S_OK, "%s answered 0x%08x", name, static_cast<unsigned>(hr));
  QERN_FUZZ_CHECK(bits == expected, "%s gave %llx, the model %llx", name, static_cast<unsigned long long>(bits),
                  static_cast<unsigned long long>(expected));
  QERN_FUZZ_CHECK(end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "%s flag %d", name, end);
}

void checkText(const char* name, HRESULT hr, bool present, const std::vector<uint16_t>& units, Model& m) {
  std::vector<uint16_t> expected;
  HRESULT expectedStatus = S_OK;
  const bool expectedPresent = m.text(expected, expectedStatus);
  QERN_FUZZ_CHECK(hr == expectedStatus, "%s answered 0x%08x, the model 0x%08x", name, static_cast<unsigned>(hr),
                  static_cast<unsigned>(expectedStatus));
  if (FAILED(hr)) return;
  QERN_FUZZ_CHECK(present == expectedPresent, "%s: string present %d, the model %d", name, present, expectedPresent);
  QERN_FUZZ_CHECK(units == expected, "%s: %zu units, the model %zu", name, units.size(), expected.size());
}

// What loadString wrote to the host's stream: the units and one zero unit, or nothing.
void sinkText(IStream* sink, bool& present, std::vector<uint16_t>& units) {
  STATSTG stat{};
  QERN_FUZZ_CHECK(sink->Stat(&stat, STATFLAG_NONAME) == S_OK, "sink Stat");
  Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  sink->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) sink->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  present = !bytes.empty();
  units.clear();
  if (!present) return;
  QERN_FUZZ_CHECK(bytes.size() % 2 == 0 && bytes.size() >= 2, "loadString wrote %zu bytes", bytes.size());
  QERN_FUZZ_CHECK(bytes[bytes.size() - 1] == 0 && bytes[bytes.size() - 2] == 0, "no terminating zero unit");
  for (size_t i = 0; i + 2 < bytes.size(); i += 2) units.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
}

void run(ISQERN3* q, Model& m, Program& p, IStream* hostStream, HGLOBAL hostBlock) {
  const uint8_t firstBinding = p.byte();
  if (firstBinding % 4 == 3) {
    qern::fuzz::runReentrantSession(p, m.data);
    return;
  }
  bind(q, m, firstBinding, hostStream, hostBlock);
  for (int step = 0; step < kMostOperations && !p.done(); ++step) {
    const uint8_t op = p.byte() % 32;
    const bool bound = m.bound;
    VARIANT_BOOL end = 0x1234;
    if (!bound && op >= 4 && op <= 26) {
      // Every load answers E_UNEXPECTED without a main stream (loadTwipRect's null test comes first).
      BYTE b = 0;
      QERN_FUZZ_CHECK(q->loadByte(&b, &end) == E_UNEXPECTED, "a load without a stream");
      continue;
    }
    switch (op) {
      case 0:
      case 1: {
        QERNHeaderDataTag h{};
        QERNHeaderDataTag expected{};
        bool modelEnd = false;
        if (op == 0) {
          const HRESULT hr = q->loadHeader(&h, &end);
          if (!bound) {
            QERN_FUZZ_CHECK(hr == E_UNEXPECTED, "loadHeader without a stream");
            break;
          }
          const int64_t target = static_cast<int64_t>(m.position) + m.unread;
          if (target < 0) {
            QERN_FUZZ_CHECK(FAILED(hr), "loadHeader moved before the start");
            break;
          }
          m.position = static_cast<uint64_t>(target);
          m.unread = 0;
          m.header(expected, modelEnd);
          m.unread = expected.byteValueLength;
          QERN_FUZZ_CHECK(hr == S_OK, "loadHeader answered 0x%08x", static_cast<unsigned>(hr));
        } else {
          const HRESULT hr = q->readHeader(&h, &end);
          if (!bound) {
            QERN_FUZZ_CHECK(hr == E_UNEXPECTED, "readHeader without a stream");
            break;
          }
          m.header(expected, modelEnd);
          QERN_FUZZ_CHECK(hr == S_OK, "readHeader answered 0x%08x", static_cast<unsigned>(hr));
        }
        QERN_FUZZ_CHECK(end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "header flag %d", end);
        if (!modelEnd) {
          QERN_FUZZ_CHECK(h.recordType == expected.recordType && h.schema == expected.schema &&
                              h.byteValueLength == expected.byteValueLength && h.headerLength == expected.headerLength,
                          "header %u/%u/%u/%u, the model %u/%u/%u/%u", h.recordType, h.schema, h.byteValueLength,
                          h.headerLength, expected.recordType, expected.schema, expected.byteValueLength,
                          expected.headerLength);
        }
        break;
      }
      case 2: {
        const auto distance = static_cast<int16_t>(p.u16());
        const HRESULT hr = q->seek(distance);
        const int64_t target = static_cast<int64_t>(m.position) + distance;
        if (!bound || target < 0) {
          QERN_FUZZ_CHECK(hr == E_FAIL, "seek answered 0x%08x", static_cast<unsigned>(hr));
          break;
        }
        QERN_FUZZ_CHECK(hr == S_OK, "seek answered 0x%08x", static_cast<unsigned>(hr));
        m.position = static_cast<uint64_t>(target);
        m.unread = 0;
        break;
      }
      case 3: {
        const HRESULT hr = q->reset();
        QERN_FUZZ_CHECK(hr == (bound ? S_OK : E_FAIL), "reset answered 0x%08x", static_cast<unsigned>(hr));
        if (bound) m.position = 0, m.unread = 0;
        break;
      }
      case 4: {
        BYTE v = 0;
        checkFixed("loadByte", q->loadByte(&v, &end), v, end, m, 1);
        break;
      }
      case 5: {
        BYTE v = 0;
        checkFixed("loadChar", q->loadChar(&v, &end), v, end, m, 1);
        break;
      }
      case 6: {
        CHAR v = 0;
        checkFixed("loadSChar", q->loadSChar(&v, &end), static_cast<uint8_t>(v), end, m, 1);
        break;
      }
      case 7: {
        SHORT v = 0;
        checkFixed("loadShort", q->loadShort(&v, &end), static_cast<uint16_t>(v), end, m, 2);
        break;
      }
      case 8: {
        USHORT v = 0;
        checkFixed("loadUShort", q->loadUShort(&v, &end), v, end, m, 2);
        break;
      }
      case 9: {
        LONG v = 0;
        checkFixed("loadLong", q->loadLong(&v, &end), static_cast<uint32_t>(v), end, m, 4);
        break;
      }
      case 10: {
        ULONG v = 0;
        checkFixed("loadULong", q->loadULong(&v, &end), v, end, m, 4);
        break;
      }
      case 11: {
        DOUBLE v = 0;
        checkFixed("loadDouble", q->loadDouble(&v, &end), v, end, m, 8);
        break;
      }
      case 12: {
        FLOAT v = 0;
        QERN_FUZZ_CHECK(q->loadFloat(&v, &end) == E_NOTIMPL && end == 0x1234, "loadFloat");
        break;
      }
      case 13:
      case 14:
      case 15:
      case 16: {
        const bool wide = op == 14 || op == 16;
        ULONG value = 0;
        HRESULT hr = S_OK;
        if (op == 13) {
          USHORT v = 0;
          hr = q->load8_16(&v, &end);
          value = v;
        } else if (op == 14) {
          hr = q->load16_32(&value, &end);
        } else if (op == 15) {
          INT v = 0;
          hr = q->loadEnum(&v, &end);
          value = static_cast<ULONG>(v);
        } else {
          LONG v = 0;
          hr = q->loadTwip(&v, &end);
          value = static_cast<ULONG>(v);
        }
        bool modelEnd = false;
        const uint32_t expected = m.compact(wide, modelEnd);
        QERN_FUZZ_CHECK(hr == S_OK && value == expected, "compact load %u gave %u, the model %u", op, value, expected);
        QERN_FUZZ_CHECK(end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "compact load flag");
        break;
      }
      case 17:
      case 18:
      case 19: {
        LONG v[4] = {7, 7, 7, 7};
        HRESULT hr = S_OK;
        int count = op == 19 ? 4 : 2;
        if (op == 17) hr = q->loadTwipPoint(&v[0], &v[1], &end);
        if (op == 18) hr = q->loadTwipSize(&v[0], &v[1], &end);
        // Stored left, top, right, bottom; handed out top, bottom, left, right.
        LONG rect[4] = {7, 7, 7, 7};
        if (op == 19) hr = q->loadTwipRect(&rect[0], &rect[1], &rect[2], &rect[3], &end);
        if (op == 19) v[0] = rect[2], v[1] = rect[0], v[2] = rect[3], v[3] = rect[1];
        QERN_FUZZ_CHECK(hr == S_OK, "twip load answered 0x%08x", static_cast<unsigned>(hr));
        bool modelEnd = false;
        for (int i = 0; i < count; ++i) {
          const uint32_t expected = m.compact(true, modelEnd);
          QERN_FUZZ_CHECK(static_cast<uint32_t>(v[i]) == expected, "twip %d gave %d, the model %u", i, v[i], expected);
        }
        QERN_FUZZ_CHECK(end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "twip load flag");
        break;
      }
      case 20: {
        const ULONG size = p.byte() == 0xFF ? kLargestBlock : p.u16() % 600;
        Bytes buffer(size + 1, 0xEE);
        const HRESULT hr = q->loadBlock(buffer.data(), size, &end);
        QERN_FUZZ_CHECK(hr == S_OK, "loadBlock answered 0x%08x", static_cast<unsigned>(hr));
        if (size == 0) {
          QERN_FUZZ_CHECK(end == 0x1234, "loadBlock of 0 bytes touched the flag");
          break;
        }
        const Bytes expected = m.read(size);
        QERN_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin()), "loadBlock bytes");
        for (size_t i = expected.size(); i < buffer.size(); ++i) QERN_FUZZ_CHECK(buffer[i] == 0xEE, "loadBlock wrote past");
        QERN_FUZZ_CHECK(end == (expected.size() != size ? VARIANT_TRUE : VARIANT_FALSE), "loadBlock flag");
        break;
      }
      case 21:
      case 22:
      case 23: {
        DATE v = -1;
        const HRESULT hr = op == 21 ? q->loadDate(&v, &end) : op == 22 ? q->loadTime(&v, &end) : q->loadDateTime(&v, &end);
        bool modelEnd = false;
        m.fixed(4, modelEnd);
        if (op == 23) m.fixed(4, modelEnd);
        QERN_FUZZ_CHECK(hr == S_OK, "date load answered 0x%08x", static_cast<unsigned>(hr));
        QERN_FUZZ_CHECK(end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "date load flag");
        break;
      }
      case 24: {
        IStream* sink = nullptr;
        CreateStreamOnHGlobal(nullptr, TRUE, &sink);
        const HRESULT hr = q->loadString(sink, &end);
        bool present = false;
        std::vector<uint16_t> units;
        sinkText(sink, present, units);
        sink->Release();
        QERN_FUZZ_CHECK(end == VARIANT_FALSE, "loadString set the flag");
        checkText("loadString", hr, present, units, m);
        break;
      }
      case 25: {
        BSTR text = nullptr;
        const HRESULT hr = q->loadBSTR(&text, &end);
        std::vector<uint16_t> units(text, text + SysStringLen(text));
        QERN_FUZZ_CHECK(end == VARIANT_FALSE, "loadBSTR set the flag");
        checkText("loadBSTR", hr, text != nullptr, units, m);
        SysFreeString(text);
        break;
      }
      case 26: {
        static const VARTYPE kTypes[] = {VT_I2,  VT_I4, VT_R4,  VT_R8,    VT_DATE,          VT_BSTR,   VT_I1,
                                         VT_UI1, VT_UI2, VT_UI4, VT_BOOL, VT_I2 | VT_BYREF, VT_EMPTY, VT_VARIANT};
        const VARTYPE type = kTypes[p.byte() % (sizeof kTypes / sizeof kTypes[0])];
        VARIANT v;
        std::memset(&v, 0xA5, sizeof v);
        V_VT(&v) = type;
        const HRESULT hr = q->load(&v, &end);
        uint32_t width = 0;
        switch (type) {
          case VT_I1:
          case VT_UI1: width = 1; break;
          case VT_I2:
          case VT_UI2: width = 2; break;
          case VT_I4:
          case VT_UI4: width = 4; break;
          case VT_R8:
          case VT_DATE: width = type == VT_DATE ? 4 : 8; break;
          default: break;
        }
        QERN_FUZZ_CHECK(V_VT(&v) == type, "load changed the type field");
        if (type == VT_BSTR) {
          // The field is set only on success; on failure it keeps what the caller left there.
          const BSTR text = SUCCEEDED(hr) ? V_BSTR(&v) : nullptr;
          std::vector<uint16_t> units(text, text + SysStringLen(text));
          checkText("load VT_BSTR", hr, text != nullptr, units, m);
          SysFreeString(text);
        } else if (type == VT_R4) {
          QERN_FUZZ_CHECK(hr == E_NOTIMPL, "load VT_R4");
        } else if (width == 0) {
          QERN_FUZZ_CHECK(hr == E_UNEXPECTED && end == 0x1234, "load of an unknown type");
        } else if (type == VT_DATE) {
          bool modelEnd = false;
          m.fixed(4, modelEnd);
          QERN_FUZZ_CHECK(hr == S_OK && end == (modelEnd ? VARIANT_TRUE : VARIANT_FALSE), "load VT_DATE");
        } else {
          uint64_t bits = 0;
          std::memcpy(&bits, &v.llVal, width);
          checkFixed("load", hr, bits, end, m, width);
          const auto* raw = reinterpret_cast<const uint8_t*>(&v.llVal);
          for (size_t i = width; i < sizeof v.llVal; ++i) QERN_FUZZ_CHECK(raw[i] == 0xA5, "load wrote past its width");
        }
        break;
      }
      case 27: {
        ULONG size = 0xDEADBEEF;
        const HRESULT hr = q->Size(&size);
        if (!bound) {
          QERN_FUZZ_CHECK(hr == E_UNEXPECTED, "Size without a stream");
          break;
        }
        QERN_FUZZ_CHECK(hr == S_OK && size == m.data.size(), "Size %u, the data %zu", size, m.data.size());
        break;
      }
      case 28: {
        ULONG unread = 0;
        QERN_FUZZ_CHECK(q->UnreadBytesForCurRec(&unread) == S_OK, "UnreadBytesForCurRec");
        QERN_FUZZ_CHECK(unread == static_cast<ULONG>(m.unread), "unread %u, the model %u", unread,
                        static_cast<ULONG>(m.unread));
        break;
      }
      case 29:
        QERN_FUZZ_CHECK(q->close() == S_OK, "close");
        m.bound = false;
        break;
      default:
        bind(q, m, p.byte(), hostStream, hostBlock);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t declared = size >= 2 ? (size_t{data[0]} << 8) | data[1] : 0;
  const size_t streamLength = std::min(declared, size >= 2 ? size - 2 : 0);
  const Bytes stream(data + (size >= 2 ? 2 : size), data + (size >= 2 ? 2 : size) + streamLength);
  Program program(data + (size >= 2 ? 2 : size) + streamLength, size - std::min<size_t>(size, 2) - streamLength);

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, stream.size());
  if (!stream.empty()) std::memcpy(GlobalLock(block), stream.data(), stream.size());
  GlobalUnlock(block);
  HGLOBAL streamBlock = GlobalAlloc(GMEM_MOVEABLE, stream.size());
  if (!stream.empty()) std::memcpy(GlobalLock(streamBlock), stream.data(), stream.size());
  GlobalUnlock(streamBlock);
  IStream* hostStream = nullptr;
  CreateStreamOnHGlobal(streamBlock, TRUE, &hostStream);

  ISQERN3* q = createObject();
  Model model{stream};
  run(q, model, program, hostStream, block);
  q->Release();

  ULONG remaining = hostStream->AddRef();
  hostStream->Release();
  QERN_FUZZ_CHECK(remaining == 2, "the object kept or dropped a reference to the host's stream (%u)", remaining);
  hostStream->Release();
  GlobalFree(block);
  QERN_FUZZ_CHECK(DllCanUnloadNow() == S_OK, "a module unit was left behind");
  return 0;
}
