// The fault sweep's harness: fixtures, the typical host sessions and the sweep with its checks.
#include "support/fault_sweep.h"

#if defined(QERN_FAULT_INJECTION)

#include <string>
#include <vector>

namespace qern::testing::sweep {

namespace {

using platform::fault::injectedCount;
using platform::fault::kCallKindCount;
using platform::fault::LiveCounts;
using platform::fault::liveCounts;

// Far more calls of one kind than any case makes; reaching it means the sweep does not end.
constexpr unsigned long long kMostCalls = 20000;
// More endRecord calls than any case opens records: each closes one, and the rest do nothing.
constexpr int kEnoughEndRecords = 8;
// The DATE of 2023-03-15 12:00:00: day number 2460018 (0x00258972), 43200 seconds (0xA8C0).
constexpr DATE kNoonOnTheIdesOfMarch = 45000.5;

// What the layer answers for a failing call of each kind.
bool isPlatformStatusOf(CallKind kind, HRESULT status) {
  switch (kind) {
    case CallKind::globalAlloc: return status == STG_E_MEDIUMFULL || status == E_OUTOFMEMORY;
    case CallKind::taskAlloc:
    case CallKind::stringAlloc:
    case CallKind::streamCreate:
    case CallKind::objectNew: return status == E_OUTOFMEMORY;
    case CallKind::streamRead: return status == STG_E_READFAULT;
    case CallKind::streamWrite: return status == STG_E_WRITEFAULT;
    case CallKind::streamSeek: return status == STG_E_SEEKERROR;
    case CallKind::streamStat: return status == STG_E_ACCESSDENIED;
    case CallKind::streamCopyTo: return status == STG_E_READFAULT;
    case CallKind::streamSetSize: return status == STG_E_MEDIUMFULL;
    case CallKind::streamClone: return status == STG_E_INSUFFICIENTMEMORY;
  }
  return false;
}

// The kinds under which a frame's new body may fail to be made, which no operation reports.
bool mayLoseABody(CallKind kind) {
  return kind == CallKind::globalAlloc || kind == CallKind::streamCreate || kind == CallKind::objectNew;
}

bool allowedFailure(const Outcome& o, CallKind kind) {
  if (o.rule.anyFailure) return true;
  if (o.rule.passesStreamStatus && isPlatformStatusOf(kind, o.status)) return true;
  if (o.rule.also != 0 && o.status == o.rule.also) return true;
  return o.rule.bodyMayBeMissing && o.status == E_UNEXPECTED && mayLoseABody(kind);
}

ULONG countOf(IUnknown* object) {
  const ULONG raised = object->AddRef();
  object->Release();
  return raised - 1;
}

HGLOBAL blockHolding(const std::vector<BYTE>& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (block) {
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

HRESULT createComponent(ISQERN3** object) {
  *object = nullptr;
  ComRef<IClassFactory> factory;
  const HRESULT found = DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
  if (FAILED(found)) return found;
  return factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(object));
}

// A loaded string goes into the log unit by unit, so a string lost under S_OK shows as a difference.
bool loadText(ISQERN3& q, Outcome& o) {
  BSTR text = nullptr;
  VARIANT_BOOL end = VARIANT_TRUE;
  const HRESULT hr = q.loadBSTR(&text, &end);
  if (!o.check("loadBSTR", hr)) {
    SysFreeString(text);
    return false;
  }
  const UINT length = SysStringLen(text);
  o.log.value(length);
  o.log.put(text, length * sizeof(OLECHAR));
  o.log.value(end);
  SysFreeString(text);
  return true;
}

template <class T, class Load>
bool loadValue(const char* name, Outcome& o, Load load, Rule rule = kStream) {
  T value{};
  VARIANT_BOOL end = VARIANT_TRUE;
  if (!o.check(name, load(&value, &end), rule)) return false;
  o.log.value(value);
  o.log.value(end);
  return true;
}

// The records of kSample, read as a host that knows types 12, 13, 5 and 2000 reads them.
void walkRecords(ISQERN3& q, Outcome& o) {
  for (int record = 0; record < 16; ++record) {
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_FALSE;
    // A 4-byte length field is read with loadULong, which answers E_FAIL for a stream failure.
    if (!o.check("loadHeader", q.loadHeader(&header, &end), kStreamOrFail)) return;
    o.log.value(header);
    o.log.value(end);
    if (end) break;
    switch (header.recordType) {
      case 12:
        if (!loadValue<USHORT>("load8_16", o, [&](USHORT* v, VARIANT_BOOL* e) { return q.load8_16(v, e); })) return;
        if (!loadValue<ULONG>("load16_32", o, [&](ULONG* v, VARIANT_BOOL* e) { return q.load16_32(v, e); })) return;
        if (!loadValue<USHORT>("loadUShort", o, [&](USHORT* v, VARIANT_BOOL* e) { return q.loadUShort(v, e); }))
          return;
        if (!loadText(q, o)) return;
        if (!loadValue<DATE>("loadDate", o, [&](DATE* v, VARIANT_BOOL* e) { return q.loadDate(v, e); })) return;
        if (!loadValue<DATE>("loadTime", o, [&](DATE* v, VARIANT_BOOL* e) { return q.loadTime(v, e); })) return;
        if (!loadValue<DOUBLE>("loadDouble", o, [&](DOUBLE* v, VARIANT_BOOL* e) { return q.loadDouble(v, e); }))
          return;
        break;
      case 13: {
        QERNHeaderDataTag inner{};
        if (!o.check("readHeader", q.readHeader(&inner, &end), kStreamOrFail)) return;
        o.log.value(inner);
        if (!loadValue<USHORT>("loadUShort", o, [&](USHORT* v, VARIANT_BOOL* e) { return q.loadUShort(v, e); }))
          return;
        break;
      }
      case 5:
      case 2000:
        if (!loadText(q, o)) return;
        break;
      default:
        break;  // skipped by the next loadHeader
    }
  }
  ULONG size = 0;
  if (!o.check("Size", q.Size(&size))) return;
  o.log.value(size);
}

// The records of the write session, read back in the order they were written.
void readBackRecords(ISQERN3& q, Outcome& o) {
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_FALSE;
  if (!o.check("loadHeader", q.loadHeader(&header, &end), kStreamOrFail)) return;
  o.log.value(header);
  if (!loadValue<USHORT>("loadUShort", o, [&](USHORT* v, VARIANT_BOOL* e) { return q.loadUShort(v, e); })) return;
  if (!o.check("readHeader", q.readHeader(&header, &end), kStreamOrFail)) return;
  o.log.value(header);
  if (!loadText(q, o)) return;
  if (!loadValue<DATE>("loadDate", o, [&](DATE* v, VARIANT_BOOL* e) { return q.loadDate(v, e); })) return;
  if (!loadValue<DATE>("loadDateTime", o, [&](DATE* v, VARIANT_BOOL* e) { return q.loadDateTime(v, e); })) return;
  if (!o.check("readHeader", q.readHeader(&header, &end), kStreamOrFail)) return;
  o.log.value(header);
  LONG rect[4] = {};
  if (!o.check("loadTwipRect", q.loadTwipRect(&rect[0], &rect[1], &rect[2], &rect[3], &end))) return;
  o.log.value(rect);
  if (!loadText(q, o)) return;
  BYTE block[300] = {};
  if (!o.check("loadBlock", q.loadBlock(block, sizeof block, &end))) return;
  o.log.value(block);
  if (!o.check("loadHeader", q.loadHeader(&header, &end), kStreamOrFail)) return;
  o.log.value(end);
}

// Unread count, size and what lies at the position, then every record closed and the main
// stream's bytes: the state a run leaves, compared with that of the run without faults.
void logFinalState(Fixture& f, Outcome& o) {
  if (!f.hasObject()) return;
  ISQERN3& q = f.api();
  ULONG unread = 0;
  o.log.value(q.UnreadBytesForCurRec(&unread));
  o.log.value(unread);
  ULONG size = 0;
  o.log.value(q.Size(&size));
  o.log.value(size);
  BYTE next = 0;
  VARIANT_BOOL end = VARIANT_FALSE;
  o.log.value(q.loadByte(&next, &end));
  o.log.value(next);
  o.log.value(end);
  for (int i = 0; i < kEnoughEndRecords; ++i) o.log.value(q.endRecord());
  BYTE* bytes = nullptr;
  ULONG count = 0;
  o.log.value(q.getWriteBuf(&bytes, &count));
  o.log.value(count);
  if (bytes) o.log.put(bytes, count);
  CoTaskMemFree(bytes);
}

struct Reference {
  Outcome write;
  Outcome walk;
};

// The sessions without faults on a fresh object: what a usable object must give again.
const Reference& references() {
  static const Reference* reference = [] {
    auto* made = new Reference;
    {
      Fixture f(Fixture::Target::testCodec);
      writeSession(f, made->write);
    }
    {
      Fixture f(Fixture::Target::testCodec);
      walkSession(f, made->walk);
    }
    return made;
  }();
  return *reference;
}

std::string describe(const Case& c, CallKind kind, Mode mode, unsigned long long n) {
  return std::string(c.name) + ": " + platform::fault::nameOf(kind) + (mode == Mode::onlyNth ? " call " : " calls from ") +
         std::to_string(n) + (mode == Mode::onlyNth ? " fails" : " on fail");
}

// After a failure the host finishes what it was writing (retrying the closes), then starts over;
// both sessions must then give exactly what they give on a fresh object.
void checkStillUsable(Fixture& f) {
  if (!f.hasObject()) {
    ISQERN3* object = nullptr;
    ASSERT_EQ(createComponent(&object), S_OK) << "the class object no longer creates objects";
    f.adopt(object);
  }
  ISQERN3& q = f.api();
  EXPECT_EQ(q.initWrite(), S_OK);
  for (int i = 0; i < kEnoughEndRecords; ++i) EXPECT_EQ(q.endRecord(), S_OK) << "close " << i;
  Outcome write;
  writeSession(f, write);
  EXPECT_FALSE(write.failed()) << "a fresh write session failed at " << write.step;
  EXPECT_TRUE(write.log == references().write.log) << "a fresh write session gave other bytes";
  Outcome walk;
  walkSession(f, walk);
  EXPECT_FALSE(walk.failed()) << "a fresh read session failed at " << walk.step;
  EXPECT_TRUE(walk.log == references().walk.log) << "a fresh read session read other values";
}

// One run: setup, the act under the armed switch, then every check. Answers whether a failure was
// injected, that is, whether the act reached call n of the kind.
bool runOnce(const Case& c, CallKind kind, Mode mode, unsigned long long n, const Outcome& reference,
             Coverage& coverage) {
  const LiveCounts objectsBefore = liveCounts();
  const long long blocksBefore = liveNewBlocks();
  bool injected = false;
  {
    Fixture f(c.target);
    if (c.setup) c.setup(f);
    if (::testing::Test::HasFatalFailure()) return false;
    Outcome o;
    platform::fault::arm(kind, n, mode);
    try {
      c.act(f, o);
    } catch (...) {
      o.breaks("an exception left the operation");
    }
    injected = injectedCount(kind) > 0;
    platform::fault::disarmAll();
    if (!o.failed()) logFinalState(f, o);

    EXPECT_EQ(o.violation, nullptr) << o.violation;
    if (!injected) {
      EXPECT_EQ(o.status, reference.status);
      EXPECT_TRUE(o.log == reference.log) << "without an injected failure the run differs from the reference";
    } else {
      ++coverage.runs;
      ++coverage.perKind[static_cast<int>(kind)];
      if (!o.failed()) {
        EXPECT_TRUE(o.log == reference.log) << "succeeded (" << std::hex << o.status
                                            << ") with an outcome other than without the failure";
      } else {
        ++coverage.failures;
        const bool asReference = o.status == reference.status && o.step == reference.step;
        EXPECT_TRUE(allowedFailure(o, kind) || asReference)
            << "step " << o.step << " answered 0x" << std::hex << static_cast<ULONG>(o.status);
        if (c.afterFailure) c.afterFailure(f, o);
      }
    }
    checkStillUsable(f);
    f.releaseObject();
    EXPECT_EQ(f.extraHostReferences(), 0u) << "a reference to the host's streams was kept or released twice";
  }
  if (c.teardown) c.teardown();
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a module unit was left behind";
  const LiveCounts objectsAfter = liveCounts();
  EXPECT_TRUE(objectsAfter == objectsBefore)
      << "leaked: " << objectsAfter.globalBlocks - objectsBefore.globalBlocks << " global blocks, "
      << objectsAfter.memoryStreams - objectsBefore.memoryStreams << " memory streams, "
      << objectsAfter.strings - objectsBefore.strings << " strings, " << objectsAfter.taskBlocks - objectsBefore.taskBlocks
      << " task blocks";
  // A failed expectation keeps its message, so the count tells only of runs that passed so far.
  if (!::testing::Test::HasFailure()) {
    EXPECT_EQ(liveNewBlocks(), blocksBefore) << "memory from new leaked";
  }
  return injected;
}

}  // namespace

const std::vector<BYTE>& sample() {
  static const std::vector<BYTE> bytes = {
      // Type 12, 28 bytes: 8/16 300, 16/32 32768, unsigned short 7, "abc", a date, a time, 1.0.
      0x40, 0x0C, 0x1C, 0x81, 0x2C, 0x80, 0x00, 0x80, 0x00, 0x00, 0x07, 0x61, 0x62, 0x63, 0x00, 0x00, 0x25, 0x89,
      0x72, 0x00, 0x00, 0xA8, 0xC0, 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      // Type 13, schema 0x0551, holding type 14 with the unsigned short 0x0102.
      0x60, 0x0D, 0x05, 0x51, 0x05, 0x40, 0x0E, 0x02, 0x01, 0x02,
      // Type 5 declaring counted strings: "xyz".
      0x50, 0x05, 0x08, 0x00, 0x00, 0x00, 0x04, 0x78, 0x79, 0x7A, 0x00,
      // Type 3 with a 4-byte length field, skipped unread.
      0xC0, 0x03, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB,
      // Type 2000, schema 0x0551: "AB".
      0x64, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x03, 0x41, 0x42, 0x00,
      // Type 7, empty.
      0x00, 0x07};
  return bytes;
}

const std::vector<BYTE>& expectedWriteSessionBytes() {
  static const std::vector<BYTE> expected = [] {
  std::vector<BYTE> bytes = {
      0x80, 0x0C, 0x01, 0x57,                          // type 12, 343 bytes
      0x00, 0x07,                                      // unsigned short 7
      0x40, 0x0D, 0x08,                                // type 13, 8 bytes
      0x61, 0x62, 0x63, 0x00,                          // "abc"
      0x00, 0x25, 0x89, 0x72,                          // the date
      0x00, 0x25, 0x89, 0x72, 0x00, 0x00, 0xA8, 0xC0,  // the date and the time
      0xA4, 0x00, 0x07, 0xD0, 0x05, 0x51, 0x01, 0x3A,  // type 2000, schema 0x0551, 314 bytes
      0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // left 1, top 2, right 3, bottom 4
      0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0x00,              // U+00E9 U+20AC
  };
  bytes.insert(bytes.end(), 300, 0x5A);
  return bytes;
  }();
  return expected;
}

Fixture::Fixture(Target target) {
  if (target == Target::testCodec) {
    codec_ = std::make_unique<TestCodec>();
    api_ = codec_.get();
  } else if (target == Target::component) {
    ISQERN3* object = nullptr;
    EXPECT_EQ(createComponent(&object), S_OK);
    adopt(object);
  }
  hostBlock_ = blockHolding(sample());
  EXPECT_EQ(CreateStreamOnHGlobal(blockHolding(sample()), TRUE, hostStream_.put()), S_OK);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, sink_.put()), S_OK);
  abc_ = SysAllocString(u"abc");
  accented_ = SysAllocString(u"\u00E9\u20AC");
}

Fixture::~Fixture() {
  releaseObject();
  hostStream_.reset();
  sink_.reset();
  GlobalFree(hostBlock_);
  SysFreeString(abc_);
  SysFreeString(accented_);
}

void Fixture::adopt(ISQERN3* object) {
  component_ = ComRef<ISQERN3>::adopt(object);
  api_ = object;
}

void Fixture::releaseObject() {
  api_ = nullptr;
  component_.reset();
  codec_.reset();
}

ULONG Fixture::extraHostReferences() { return (countOf(hostStream_.get()) - 1) + (countOf(sink_.get()) - 1); }

void writeSession(Fixture& f, Outcome& o) {
  static BYTE filler[300];
  std::memset(filler, 0x5A, sizeof filler);
  ISQERN3& q = f.api();
  if (!o.check("initWrite", q.initWrite())) return;
  if (!o.check("startRecord", q.startRecord(12, 0x0550), kStreamOrFail)) return;
  if (!o.check("saveUShort", q.saveUShort(7), kSave)) return;
  if (!o.check("startRecord", q.startRecord(13, 0x0550), kStreamOrFail)) return;
  if (!o.check("saveBSTR", q.saveBSTR(f.abc()), kSave)) return;
  if (!o.check("saveDate", q.saveDate(kNoonOnTheIdesOfMarch), kSave)) return;
  if (!o.check("endRecord", q.endRecord())) return;
  if (!o.check("saveDateTime", q.saveDateTime(kNoonOnTheIdesOfMarch), kSave)) return;
  if (!o.check("startRecord", q.startRecord(2000, 0x0551), kStreamOrFail)) return;
  if (!o.check("saveTwipRect", q.saveTwipRect(2, 4, 1, 3), kSaveOrFail)) return;
  if (!o.check("saveBSTR", q.saveBSTR(f.accented()), kSave)) return;
  if (!o.check("saveBlock", q.saveBlock(filler, sizeof filler), kSave)) return;
  if (!o.check("endRecord", q.endRecord())) return;
  if (!o.check("endRecord", q.endRecord())) return;
  BYTE* bytes = nullptr;
  ULONG count = 0;
  const HRESULT hr = q.getWriteBuf(&bytes, &count);
  // A failure may still hand over the whole buffer with its count (the move back failed), never a part.
  const std::vector<BYTE>& expected = expectedWriteSessionBytes();
  if (FAILED(hr) && count != 0 &&
      (count != expected.size() || std::memcmp(bytes, expected.data(), expected.size()) != 0)) {
    o.breaks("a failed getWriteBuf reported a count for a partial buffer");
  }
  if (o.check("getWriteBuf", hr)) {
    o.log.value(count);
    o.log.put(bytes, count);
  }
  CoTaskMemFree(bytes);
}

void walkSession(Fixture& f, Outcome& o) {
  ISQERN3& q = f.api();
  const std::vector<BYTE>& bytes = sample();
  if (!o.check("initRead", q.initRead(const_cast<BYTE*>(bytes.data()), static_cast<ULONG>(bytes.size())))) return;
  walkRecords(q, o);
}

void hostStreamSession(Fixture& f, Outcome& o) {
  ISQERN3& q = f.api();
  if (!o.check("init", q.init(f.hostStream()))) return;
  walkRecords(q, o);
  o.check("close", q.close());
}

void roundTripSession(Fixture& f, Outcome& o) {
  writeSession(f, o);
  if (o.failed()) return;
  ISQERN3& q = f.api();
  BYTE* bytes = nullptr;
  ULONG count = 0;
  if (o.check("getWriteBuf", q.getWriteBuf(&bytes, &count))) {
    if (o.check("initRead", q.initRead(bytes, count))) readBackRecords(q, o);
  }
  CoTaskMemFree(bytes);
}

Coverage sweep(const Case& c) {
  Coverage coverage;
  references();
  const Outcome reference = [&] {
    Outcome o;
    Fixture f(c.target);
    if (c.setup) c.setup(f);
    c.act(f, o);
    if (!o.failed()) logFinalState(f, o);
    return o;
  }();
  if (c.teardown) c.teardown();
  EXPECT_EQ(reference.violation, nullptr) << c.name << ": " << reference.violation;
  EXPECT_FALSE(reference.log.overflowed()) << c.name;
  for (int k = 0; k < kCallKindCount; ++k) {
    const auto kind = static_cast<CallKind>(k);
    for (const Mode mode : {Mode::onlyNth, Mode::fromNth}) {
      for (unsigned long long n = 1;; ++n) {
        if (n >= kMostCalls) {
          ADD_FAILURE() << c.name << ": the sweep does not end";
          return coverage;
        }
        SCOPED_TRACE(describe(c, kind, mode, n));
        if (!runOnce(c, kind, mode, n, reference, coverage)) break;
        if (::testing::Test::HasFailure()) return coverage;  // the first broken run tells enough
      }
    }
  }
  return coverage;
}

}  // namespace qern::testing::sweep

#endif  // QERN_FAULT_INJECTION
