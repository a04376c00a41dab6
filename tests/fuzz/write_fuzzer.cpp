// Fuzz target: a fuzzer-chosen sequence of startRecord, value writes, endRecord, initWrite and
// getWriteBuf, checked byte for byte against a simple model of the record stream, then read back.
//
// Input: operations, each an opcode byte followed by its arguments; or kReentrantMode and the
// program of the re-entrant mode.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "reentrant_session.h"
#include "qern/qern.h"

namespace {

using qern::fuzz::Program;
using Bytes = std::vector<uint8_t>;

constexpr int kMostOperations = 512;
// A first byte that chooses the re-entrant mode of reentrant_session.h, writing into a host stream.
constexpr uint8_t kReentrantMode = 0xFF;
constexpr uint16_t kDefaultSchema = 0x0550;
// 1899-12-30, the DATE 0.0.
constexpr uint32_t kDayNumberOfDateZero = 2415018;

void appendBigEndian(Bytes& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Frame {
  uint16_t type = 0xFFFF;
  uint16_t schema = 0xFFFF;
  bool open = false;
  Bytes body;
};

struct TopRecord {
  uint16_t type;
  uint16_t schema;
  Bytes body;
  ULONG headerLength;
};

// The record stream as the writer must lay it out.
struct Model {
  bool hasMain = false;
  Bytes main;
  std::vector<TopRecord> records;
  Frame current;
  std::vector<Frame> stack;

  static Bytes encode(const Frame& f, ULONG* headerLength) {
    const uint64_t length = f.body.size();
    const bool extended = f.type > 1023;
    const int lengthSize = length == 0 ? 0 : length <= 0xFF ? 1 : length <= 0xFFFF ? 2 : 4;
    const bool schemaWord = f.schema != kDefaultSchema;
    uint16_t word = extended ? 0x0400 : f.type;
    word |= lengthSize == 1 ? 0x4000 : lengthSize == 2 ? 0x8000 : lengthSize == 4 ? 0xC000 : 0;
    if (schemaWord) word |= 0x2000;
    Bytes out;
    appendBigEndian(out, word, 2);
    if (extended) appendBigEndian(out, f.type, 2);
    if (schemaWord) appendBigEndian(out, f.schema, 2);
    appendBigEndian(out, length, lengthSize);
    *headerLength = static_cast<ULONG>(out.size());
    out.insert(out.end(), f.body.begin(), f.body.end());
    return out;
  }

  void initWrite() {
    hasMain = true;
    main.clear();
    records.clear();
    current.body.clear();
    current.open = false;
  }

  void startRecord(uint16_t type, uint16_t schema) {
    if (current.open) stack.push_back(current);
    current.body.clear();
    current.type = type;
    current.schema = schema;
    current.open = true;
  }

  HRESULT endRecord() {
    ULONG headerLength = 0;
    if (stack.empty()) {
      if (!current.open) return S_OK;
      if (!hasMain) return E_POINTER;
      const Bytes record = encode(current, &headerLength);
      main.insert(main.end(), record.begin(), record.end());
      records.push_back({current.type, current.schema, current.body, headerLength});
      current.body.clear();
      current.open = false;
      return S_OK;
    }
    if (current.open) {
      const Bytes record = encode(current, &headerLength);
      stack.back().body.insert(stack.back().body.end(), record.begin(), record.end());
    }
    current = stack.back();
    stack.pop_back();
    return S_OK;
  }

  void value(const Bytes& bytes) { current.body.insert(current.body.end(), bytes.begin(), bytes.end()); }
};

Bytes bigEndian(uint64_t value, int width) {
  Bytes out;
  appendBigEndian(out, value, width);
  return out;
}

Bytes compact16_8(int32_t value) {
  const uint32_t v = value < 0 ? 0 : static_cast<uint32_t>(value);
  return v < 0x80 ? bigEndian(v, 1) : bigEndian(v | 0x8000, 2);
}

Bytes compact32_16(int64_t value) {
  const uint64_t v = value < 0 ? 0 : static_cast<uint64_t>(value);
  return v < 0x8000 ? bigEndian(v, 2) : bigEndian(v | 0x80000000u, 4);
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

uint16_t chooseType(Program& p) {
  const uint8_t choice = p.byte();
  switch (choice % 8) {
    case 4: return 1023;
    case 5: return 1024;
    case 6: return p.u16();
    case 7: return 0xFFFF;
    default: return p.byte();
  }
}

uint16_t chooseSchema(Program& p) {
  switch (p.byte() % 4) {
    case 2: return 0x0551;
    case 3: return p.u16();
    default: return kDefaultSchema;
  }
}

ISQERN3* createObject() {
  IClassFactory* factory = nullptr;
  QERN_FUZZ_CHECK(DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory)) == S_OK, "class object");
  ISQERN3* object = nullptr;
  QERN_FUZZ_CHECK(factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&object)) == S_OK, "object");
  factory->Release();
  return object;
}

void checkBuffer(ISQERN3* q, const Model& m, Bytes* taken) {
  BYTE sentinel = 0;
  BYTE* buffer = &sentinel;
  ULONG count = 0xDEADBEEF;
  const HRESULT hr = q->getWriteBuf(&buffer, &count);
  if (!m.hasMain) {
    QERN_FUZZ_CHECK(FAILED(hr) && buffer == &sentinel && count == 0, "getWriteBuf without a stream: 0x%08x",
                    static_cast<unsigned>(hr));
    return;
  }
  QERN_FUZZ_CHECK(hr == S_OK, "getWriteBuf answered 0x%08x", static_cast<unsigned>(hr));
  QERN_FUZZ_CHECK(count == m.main.size() && (count == 0 || std::memcmp(buffer, m.main.data(), count) == 0),
                  "getWriteBuf gave %u bytes unlike the model's %zu", count, m.main.size());
  if (taken) taken->assign(buffer, buffer + count);
  CoTaskMemFree(buffer);
}

// The bytes read back record by record: the headers the writer chose and each body whole.
void readBack(ISQERN3* q, const Model& m) {
  Bytes bytes;
  checkBuffer(q, m, &bytes);
  BYTE empty = 0;
  QERN_FUZZ_CHECK(q->initRead(bytes.empty() ? &empty : bytes.data(), static_cast<ULONG>(bytes.size())) == S_OK, "initRead");
  VARIANT_BOOL end = VARIANT_FALSE;
  for (const TopRecord& record : m.records) {
    QERNHeaderDataTag h{};
    QERN_FUZZ_CHECK(q->loadHeader(&h, &end) == S_OK && end == VARIANT_FALSE, "loadHeader of a written record");
    QERN_FUZZ_CHECK(h.recordType == record.type && h.schema == record.schema && h.byteValueLength == record.body.size() &&
                        h.headerLength == record.headerLength,
                    "read back %u/%u/%u/%u, written %u/%u/%zu/%u", h.recordType, h.schema, h.byteValueLength,
                    h.headerLength, record.type, record.schema, record.body.size(), record.headerLength);
    Bytes body(record.body.size() + 1);
    if (!record.body.empty()) {
      QERN_FUZZ_CHECK(q->loadBlock(body.data(), static_cast<ULONG>(record.body.size()), &end) == S_OK && end == VARIANT_FALSE,
                      "loadBlock of a body");
      QERN_FUZZ_CHECK(std::memcmp(body.data(), record.body.data(), record.body.size()) == 0, "body read back differs");
    }
  }
  QERNHeaderDataTag h{};
  QERN_FUZZ_CHECK(q->loadHeader(&h, &end) == S_OK && end == VARIANT_TRUE, "data after the last written record");
}

void run(ISQERN3* q, Model& m, Program& p) {
  static Bytes filler;
  if (filler.empty()) {
    for (int i = 0; i < 70000; ++i) filler.push_back(static_cast<uint8_t>(i * 7));
  }
  for (int step = 0; step < kMostOperations && !p.done(); ++step) {
    const uint8_t op = p.byte() % 28;
    HRESULT hr = S_OK;
    HRESULT expected = S_OK;
    switch (op) {
      case 0:
        hr = q->initWrite();
        m.initWrite();
        break;
      case 1:
      case 2: {
        const uint16_t type = chooseType(p);
        const uint16_t schema = chooseSchema(p);
        hr = q->startRecord(type, schema);
        m.startRecord(type, schema);
        break;
      }
      case 3:
      case 4:
        hr = q->endRecord();
        expected = m.endRecord();
        break;
      case 5:
        checkBuffer(q, m, nullptr);
        break;
      case 6: {
        const uint8_t v = p.byte();
        hr = q->saveByte(v);
        m.value({v});
        break;
      }
      case 7: {
        const uint8_t v = p.byte();
        hr = q->saveChar(v);
        m.value({v});
        break;
      }
      case 8: {
        const auto v = static_cast<CHAR>(p.byte());
        hr = q->saveSChar(v);
        m.value({static_cast<uint8_t>(v)});
        break;
      }
      case 9: {
        const auto v = static_cast<SHORT>(p.u16());
        hr = q->saveShort(v);
        m.value(bigEndian(static_cast<uint16_t>(v), 2));
        break;
      }
      case 10: {
        const uint16_t v = p.u16();
        hr = q->saveUShort(v);
        m.value(bigEndian(v, 2));
        break;
      }
      case 11: {
        const auto v = static_cast<LONG>(p.u32());
        hr = q->saveLong(v);
        m.value(bigEndian(static_cast<uint32_t>(v), 4));
        break;
      }
      case 12: {
        const uint32_t v = p.u32();
        hr = q->saveULong(v);
        m.value(bigEndian(v, 4));
        break;
      }
      case 13: {
        const uint64_t bits = p.u64();
        DOUBLE v = 0;
        std::memcpy(&v, &bits, sizeof v);
        hr = q->saveDouble(v);
        m.value(bigEndian(bits, 8));
        break;
      }
      case 14: {
        const uint8_t choice = p.byte();
        const ULONG length = choice == 0xFF ? 70000 : choice == 0xFE ? 300 : choice;
        hr = q->saveBlock(filler.data(), length);
        m.value(Bytes(filler.begin(), filler.begin() + length));
        break;
      }
      case 15: {
        const auto v = static_cast<SHORT>(p.u16());
        hr = q->save16_8(v);
        m.value(compact16_8(v));
        break;
      }
      case 16: {
        const auto v = static_cast<LONG>(p.u32());
        hr = q->save32_16(v);
        m.value(compact32_16(v));
        break;
      }
      case 17: {
        const auto v = static_cast<INT>(p.u32());
        hr = q->saveEnum(v);
        m.value(compact16_8(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF))));
        break;
      }
      case 18: {
        const auto v = static_cast<LONG>(p.u32());
        hr = q->saveTwip(v);
        m.value(compact32_16(v));
        break;
      }
      case 19:
      case 20: {
        const auto x = static_cast<LONG>(p.u32());
        const auto y = static_cast<LONG>(p.u32());
        hr = op == 19 ? q->saveTwipPoint(x, y) : q->saveTwipSize(x, y);
        m.value(join({compact32_16(x), compact32_16(y)}));
        break;
      }
      case 21: {
        const auto top = static_cast<LONG>(p.u32());
        const auto bottom = static_cast<LONG>(p.u32());
        const auto left = static_cast<LONG>(p.u32());
        const auto right = static_cast<LONG>(p.u32());
        hr = q->saveTwipRect(top, bottom, left, right);
        m.value(join({compact32_16(left), compact32_16(top), compact32_16(right), compact32_16(bottom)}));
        break;
      }
      case 22:
      case 23: {
        std::vector<uint16_t> units;
        const uint8_t length = op == 23 ? 0 : p.byte() % 64;
        for (int i = 0; i < length; ++i) units.push_back(p.u16());
        BSTR text = op == 23 ? nullptr : SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()), length);
        hr = q->saveBSTR(text);
        SysFreeString(text);
        units.push_back(0);
        Bytes encoded;
        size_t consumed = 0;
        qern::fuzz::referenceUtf16ToUtf8(units, units.size() * 3, encoded, consumed);
        m.value(encoded);
        break;
      }
      case 24:
      case 25:
      case 26: {
        const uint32_t days = p.u32() % 2958466;  // 1899-12-30 to 9999-12-31
        const uint32_t seconds = p.u32() % 86400;
        const DATE date = days + seconds / 86400.0;
        hr = op == 24 ? q->saveDate(date) : op == 25 ? q->saveTime(date) : q->saveDateTime(date);
        const Bytes day = bigEndian(kDayNumberOfDateZero + days, 4);
        const Bytes time = bigEndian(seconds, 4);
        m.value(op == 24 ? day : op == 25 ? time : join({day, time}));
        break;
      }
      default: {
        ULONG size = 0xDEADBEEF;
        hr = q->Size(&size);
        expected = m.hasMain ? S_OK : E_UNEXPECTED;
        if (m.hasMain) QERN_FUZZ_CHECK(size == m.main.size(), "Size %u, the model %zu", size, m.main.size());
        break;
      }
    }
    QERN_FUZZ_CHECK(hr == expected, "operation %u answered 0x%08x, the model 0x%08x", op, static_cast<unsigned>(hr),
                    static_cast<unsigned>(expected));
  }
  // Every record closed, then the whole stream handed over and read back.
  for (int i = 0; i <= static_cast<int>(m.stack.size()) + 1; ++i) {
    QERN_FUZZ_CHECK(q->endRecord() == m.endRecord(), "closing at the end");
  }
  if (m.hasMain) readBack(q, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == kReentrantMode) {
    Program program(data + 1, size - 1);
    qern::fuzz::runReentrantSession(program, {});
    return 0;
  }
  Program program(data, size);
  ISQERN3* q = createObject();
  Model model;
  run(q, model, program);
  q->Release();
  QERN_FUZZ_CHECK(DllCanUnloadNow() == S_OK, "a module unit was left behind");
  return 0;
}
