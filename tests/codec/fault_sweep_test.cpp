// Counted fault injection over every operation and typical host sessions: status, output, leaks, reuse.
#include <gtest/gtest.h>

#if defined(QERN_FAULT_INJECTION)

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/fault_sweep.h"

namespace {

using qern::testing::sweep::Case;
using qern::testing::sweep::kAnyFailure;
using qern::testing::sweep::Coverage;
using qern::testing::sweep::Fixture;
using qern::testing::sweep::kOnlyFail;
using qern::testing::sweep::kSave;
using qern::testing::sweep::kSaveOrFail;
using qern::testing::sweep::kStream;
using qern::testing::sweep::kStreamOrFail;
using qern::testing::sweep::Outcome;
using qern::testing::sweep::Rule;
using Bytes = std::vector<BYTE>;
using Target = Fixture::Target;

constexpr DATE kNoon = 45000.5;

void report(const char* name, const Coverage& c) {
  std::printf("[  sweep   ] %-44s %6llu runs with an injected failure, %6llu failed\n", name, c.runs, c.failures);
}

void sweepAll(const std::vector<Case>& cases) {
  Coverage total;
  for (const Case& c : cases) {
    const Coverage coverage = qern::testing::sweep::sweep(c);
    report(c.name, coverage);
    total.runs += coverage.runs;
    total.failures += coverage.failures;
    for (int k = 0; k < qern::platform::fault::kCallKindCount; ++k) total.perKind[k] += coverage.perKind[k];
    if (::testing::Test::HasFailure()) return;
  }
  report("all of the above", total);
  std::string perKind;
  for (int k = 0; k < qern::platform::fault::kCallKindCount; ++k) {
    perKind += std::string(" ") + qern::platform::fault::nameOf(static_cast<qern::platform::fault::CallKind>(k)) +
               " " + std::to_string(total.perKind[k]);
  }
  std::printf("[  sweep   ] injected failures by kind:%s\n", perKind.c_str());
  ::testing::Test::RecordProperty("runsWithInjectedFailures", std::to_string(total.runs));
}

BYTE* sampleBytes() { return const_cast<BYTE*>(qern::testing::sweep::sample().data()); }
ULONG sampleSize() { return static_cast<ULONG>(qern::testing::sweep::sample().size()); }

// Setups, run with the switch disarmed.
void atFirstBody(Fixture& f) {
  ASSERT_EQ(f.api().initRead(sampleBytes(), sampleSize()), S_OK);
  QERNHeaderDataTag header{};
  VARIANT_BOOL end = VARIANT_FALSE;
  ASSERT_EQ(f.api().loadHeader(&header, &end), S_OK);
  ASSERT_EQ(header.recordType, 12);
}

void atFirstString(Fixture& f) {
  atFirstBody(f);
  ASSERT_EQ(f.api().seek(8), S_OK);  // past 8/16, 16/32 and the unsigned short
}

void atRecord(Fixture& f, int headersToRead) {
  ASSERT_EQ(f.api().initRead(sampleBytes(), sampleSize()), S_OK);
  for (int i = 0; i < headersToRead; ++i) {
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_FALSE;
    ASSERT_EQ(f.api().loadHeader(&header, &end), S_OK);
  }
}

void inOpenRecord(Fixture& f) {
  ASSERT_EQ(f.api().initWrite(), S_OK);
  ASSERT_EQ(f.api().startRecord(1, 0x0550), S_OK);
  ASSERT_EQ(f.api().saveByte(0x11), S_OK);
}

void inNestedRecord(Fixture& f) {
  inOpenRecord(f);
  ASSERT_EQ(f.api().startRecord(2, 0x0551), S_OK);
  ASSERT_EQ(f.api().saveUShort(0x2222), S_OK);
}

// A load's status, value and flag.
template <class T, class Load>
std::function<void(Fixture&, Outcome&)> loading(const char* name, Load load, Rule rule = kStream) {
  return [=](Fixture& f, Outcome& o) {
    T value{};
    VARIANT_BOOL end = VARIANT_TRUE;
    if (!o.check(name, load(f.api(), &value, &end), rule)) return;
    o.log.value(value);
    o.log.value(end);
  };
}

std::function<void(Fixture&, Outcome&)> loadingVariant(VARTYPE type, Rule rule = kStream) {
  return [=](Fixture& f, Outcome& o) {
    VARIANT v{};
    V_VT(&v) = type;
    VARIANT_BOOL end = VARIANT_TRUE;
    const HRESULT hr = f.api().load(&v, &end);
    const bool ok = o.check("load", hr, rule);
    if (type == VT_BSTR) {
      if (ok) {
        const UINT length = SysStringLen(V_BSTR(&v));
        o.log.value(length);
        o.log.put(V_BSTR(&v), length * sizeof(OLECHAR));
        SysFreeString(V_BSTR(&v));
      }
      return;
    }
    if (ok) {
      o.log.value(v.llVal);
      o.log.value(end);
    }
  };
}

std::function<void(Fixture&, Outcome&)> saving(const char* name, std::function<HRESULT(ISQERN3&)> save,
                                                Rule rule = kSave) {
  return [=](Fixture& f, Outcome& o) { o.check(name, save(f.api()), rule); };
}

// A failed read leaves the unread count where it was.
std::function<void(Fixture&, const Outcome&)> unreadStays(LONGLONG count) {
  return [=](Fixture& f, const Outcome&) { EXPECT_EQ(f.codec()->unreadCount(), count); };
}

// A failed close leaves the record open and current at the same depth.
std::function<void(Fixture&, const Outcome&)> recordStaysOpen(USHORT type, LONG depth) {
  return [=](Fixture& f, const Outcome&) {
    EXPECT_EQ(f.codec()->current().open, 1u);
    EXPECT_EQ(f.codec()->current().recordType, type);
    EXPECT_EQ(f.codec()->stack().count(), depth);
  };
}

TEST(FaultSweep, MainStreamOperations) {
  sweepAll({
      {"init with the host's stream", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) { o.check("init", f.api().init(f.hostStream())); }, {}},
      {"initRead replacing a stream", Target::testCodec, inNestedRecord,
       [](Fixture& f, Outcome& o) { o.check("initRead", f.api().initRead(sampleBytes(), sampleSize())); }, {}},
      {"initRead2 over the host's block", Target::testCodec, {},
       [](Fixture& f, Outcome& o) {
         o.check("initRead2", f.api().initRead2(static_cast<BYTE*>(f.hostBlock()), 0));
       },
       {}},
      {"close", Target::testCodec, atFirstBody, [](Fixture& f, Outcome& o) { o.check("close", f.api().close()); }, {}},
      {"reset", Target::testCodec,
       [](Fixture& f) {
         atFirstBody(f);
         BYTE b = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         ASSERT_EQ(f.api().loadByte(&b, &end), S_OK);
       },
       [](Fixture& f, Outcome& o) { o.check("reset", f.api().reset(), kOnlyFail); }, unreadStays(27)},
      {"seek forward", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) { o.check("seek", f.api().seek(3), kOnlyFail); }, unreadStays(28)},
      {"seek before the start", Target::testCodec, [](Fixture& f) { atRecord(f, 0); },
       [](Fixture& f, Outcome& o) { o.check("seek", f.api().seek(-1), kOnlyFail); }, {}},
      {"Size", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         ULONG size = 0xDEADBEEF;
         const HRESULT hr = f.api().Size(&size);
         if (FAILED(hr) && size != 0) o.breaks("a failed Size left a value other than 0");
         if (o.check("Size", hr)) o.log.value(size);
       },
       {}},
      {"UnreadBytesForCurRec", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         ULONG unread = 0;
         if (o.check("UnreadBytesForCurRec", f.api().UnreadBytesForCurRec(&unread))) o.log.value(unread);
       },
       {}},
  });
}

std::function<void(Fixture&, Outcome&)> headerLoad(bool nested) {
  return [=](Fixture& f, Outcome& o) {
    QERNHeaderDataTag header{};
    VARIANT_BOOL end = VARIANT_TRUE;
    const HRESULT hr = nested ? f.api().readHeader(&header, &end) : f.api().loadHeader(&header, &end);
    if (!o.check(nested ? "readHeader" : "loadHeader", hr, kStreamOrFail)) return;
    o.log.value(header);
    o.log.value(end);
  };
}

TEST(FaultSweep, HeaderReading) {
  sweepAll({
      {"loadHeader of the first record", Target::testCodec, [](Fixture& f) { atRecord(f, 0); }, headerLoad(false), {}},
      {"loadHeader skipping a partly read body", Target::testCodec,
       [](Fixture& f) {
         atFirstBody(f);
         BYTE b = 0;
         VARIANT_BOOL end = VARIANT_FALSE;
         ASSERT_EQ(f.api().loadByte(&b, &end), S_OK);
       },
       headerLoad(false), {}},
      {"loadHeader with a 4-byte length field", Target::testCodec, [](Fixture& f) { atRecord(f, 3); },
       headerLoad(false), {}},
      {"loadHeader of an extended type", Target::testCodec, [](Fixture& f) { atRecord(f, 4); }, headerLoad(false),
       {}},
      {"loadHeader at the end of the data", Target::testCodec, [](Fixture& f) { atRecord(f, 6); }, headerLoad(false),
       {}},
      {"readHeader of a nested record", Target::testCodec, [](Fixture& f) { atRecord(f, 2); }, headerLoad(true), {}},
  });
}

TEST(FaultSweep, ScalarReading) {
  sweepAll({
      {"loadByte", Target::testCodec, atFirstBody,
       loading<BYTE>("loadByte", [](ISQERN3& q, BYTE* v, VARIANT_BOOL* e) { return q.loadByte(v, e); }), {}},
      {"loadChar", Target::testCodec, atFirstBody,
       loading<BYTE>("loadChar", [](ISQERN3& q, BYTE* v, VARIANT_BOOL* e) { return q.loadChar(v, e); }), {}},
      {"loadSChar", Target::testCodec, atFirstBody,
       loading<CHAR>("loadSChar", [](ISQERN3& q, CHAR* v, VARIANT_BOOL* e) { return q.loadSChar(v, e); }), {}},
      {"loadShort", Target::testCodec, atFirstBody,
       loading<SHORT>("loadShort", [](ISQERN3& q, SHORT* v, VARIANT_BOOL* e) { return q.loadShort(v, e); }),
       unreadStays(28)},
      {"loadUShort", Target::testCodec, atFirstBody,
       loading<USHORT>("loadUShort", [](ISQERN3& q, USHORT* v, VARIANT_BOOL* e) { return q.loadUShort(v, e); }),
       unreadStays(28)},
      {"loadLong", Target::testCodec, atFirstBody,
       loading<LONG>("loadLong", [](ISQERN3& q, LONG* v, VARIANT_BOOL* e) { return q.loadLong(v, e); }), {}},
      {"loadULong", Target::testCodec, atFirstBody,
       loading<ULONG>("loadULong", [](ISQERN3& q, ULONG* v, VARIANT_BOOL* e) { return q.loadULong(v, e); }, kOnlyFail),
       {}},
      {"loadDouble", Target::testCodec, atFirstBody,
       loading<DOUBLE>("loadDouble", [](ISQERN3& q, DOUBLE* v, VARIANT_BOOL* e) { return q.loadDouble(v, e); }), {}},
      {"loadFloat", Target::testCodec, atFirstBody,
       loading<FLOAT>("loadFloat", [](ISQERN3& q, FLOAT* v, VARIANT_BOOL* e) { return q.loadFloat(v, e); }), {}},
      {"load8_16 of two bytes", Target::testCodec, atFirstBody,
       loading<USHORT>("load8_16", [](ISQERN3& q, USHORT* v, VARIANT_BOOL* e) { return q.load8_16(v, e); }), {}},
      {"load16_32 of four bytes", Target::testCodec,
       [](Fixture& f) {
         atFirstBody(f);
         ASSERT_EQ(f.api().seek(2), S_OK);
       },
       loading<ULONG>("load16_32", [](ISQERN3& q, ULONG* v, VARIANT_BOOL* e) { return q.load16_32(v, e); }), {}},
      {"loadEnum", Target::testCodec, atFirstBody,
       loading<INT>("loadEnum", [](ISQERN3& q, INT* v, VARIANT_BOOL* e) { return q.loadEnum(v, e); }), {}},
      {"loadTwip", Target::testCodec, atFirstBody,
       loading<LONG>("loadTwip", [](ISQERN3& q, LONG* v, VARIANT_BOOL* e) { return q.loadTwip(v, e); }), {}},
      {"loadTwipPoint", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         LONG xy[2] = {};
         VARIANT_BOOL end = VARIANT_TRUE;
         if (o.check("loadTwipPoint", f.api().loadTwipPoint(&xy[0], &xy[1], &end))) o.log.value(xy);
       },
       {}},
      {"loadTwipSize", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         LONG xy[2] = {};
         VARIANT_BOOL end = VARIANT_TRUE;
         if (o.check("loadTwipSize", f.api().loadTwipSize(&xy[0], &xy[1], &end))) o.log.value(xy);
       },
       {}},
      {"loadTwipRect", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         LONG r[4] = {};
         VARIANT_BOOL end = VARIANT_TRUE;
         if (o.check("loadTwipRect", f.api().loadTwipRect(&r[0], &r[1], &r[2], &r[3], &end))) o.log.value(r);
       },
       {}},
      {"loadBlock", Target::testCodec, atFirstBody,
       [](Fixture& f, Outcome& o) {
         BYTE block[20] = {};
         VARIANT_BOOL end = VARIANT_TRUE;
         if (o.check("loadBlock", f.api().loadBlock(block, sizeof block, &end))) o.log.value(block);
       },
       unreadStays(28)},
      {"loadDate", Target::testCodec,
       [](Fixture& f) {
         atFirstString(f);
         ASSERT_EQ(f.api().seek(4), S_OK);
       },
       loading<DATE>("loadDate", [](ISQERN3& q, DATE* v, VARIANT_BOOL* e) { return q.loadDate(v, e); }), {}},
      {"loadTime", Target::testCodec, atFirstBody,
       loading<DATE>("loadTime", [](ISQERN3& q, DATE* v, VARIANT_BOOL* e) { return q.loadTime(v, e); }), {}},
      {"loadDateTime", Target::testCodec,
       [](Fixture& f) {
         atFirstString(f);
         ASSERT_EQ(f.api().seek(4), S_OK);
       },
       loading<DATE>("loadDateTime", [](ISQERN3& q, DATE* v, VARIANT_BOOL* e) { return q.loadDateTime(v, e); }), {}},
  });
}

TEST(FaultSweep, ReadingByVariantType) {
  sweepAll({
      {"load VT_I2", Target::testCodec, atFirstBody, loadingVariant(VT_I2), {}},
      {"load VT_I4", Target::testCodec, atFirstBody, loadingVariant(VT_I4), {}},
      {"load VT_R4", Target::testCodec, atFirstBody, loadingVariant(VT_R4), {}},
      {"load VT_R8", Target::testCodec, atFirstBody, loadingVariant(VT_R8), {}},
      {"load VT_DATE", Target::testCodec, atFirstBody, loadingVariant(VT_DATE), {}},
      {"load VT_BSTR", Target::testCodec, atFirstString, loadingVariant(VT_BSTR), {}},
      {"load VT_I1", Target::testCodec, atFirstBody, loadingVariant(VT_I1), {}},
      {"load VT_UI1", Target::testCodec, atFirstBody, loadingVariant(VT_UI1), {}},
      {"load VT_UI2", Target::testCodec, atFirstBody, loadingVariant(VT_UI2), {}},
      {"load VT_UI4", Target::testCodec, atFirstBody, loadingVariant(VT_UI4, kOnlyFail), {}},
      {"load VT_BOOL (no load)", Target::testCodec, atFirstBody, loadingVariant(VT_BOOL), {}},
  });
}

std::function<void(Fixture&, Outcome&)> stringLoad(bool intoHostStream) {
  return [=](Fixture& f, Outcome& o) {
    if (intoHostStream) {
      VARIANT_BOOL end = VARIANT_TRUE;
      if (o.check("loadString", f.api().loadString(f.sink(), &end))) o.log.value(end);
      return;
    }
    BSTR text = nullptr;
    VARIANT_BOOL end = VARIANT_TRUE;
    const HRESULT hr = f.api().loadBSTR(&text, &end);
    if (FAILED(hr) && text) o.breaks("a failed loadBSTR handed over a string");
    if (o.check("loadBSTR", hr)) {
      const UINT length = SysStringLen(text);
      o.log.value(length);
      o.log.put(text, length * sizeof(OLECHAR));
    }
    SysFreeString(text);
  };
}

// What loadString wrote to the host's stream, appended once the run is over.
void sinkHolds(Fixture& f, const Bytes& expected) {
  STATSTG stat{};
  ASSERT_EQ(f.sink()->Stat(&stat, STATFLAG_NONAME), S_OK);
  Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  ASSERT_EQ(f.sink()->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG read = 0;
  ASSERT_EQ(f.sink()->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
  EXPECT_EQ(bytes, expected);
}

TEST(FaultSweep, TextReading) {
  sweepAll({
      {"loadString, terminated", Target::testCodec, atFirstString, stringLoad(true), {}},
      {"loadString, counted", Target::testCodec, [](Fixture& f) { atRecord(f, 3); }, stringLoad(true), {}},
      {"loadBSTR, terminated", Target::testCodec, atFirstString, stringLoad(false), {}},
      {"loadBSTR, counted", Target::testCodec, [](Fixture& f) { atRecord(f, 3); }, stringLoad(false), {}},
      {"loadBSTR of an extended-type record", Target::testCodec, [](Fixture& f) { atRecord(f, 5); },
       stringLoad(false), {}},
  });
  // The run without faults: UTF-16 "abc" and its zero unit on the host's stream.
  Fixture f(Target::testCodec);
  atFirstString(f);
  Outcome o;
  stringLoad(true)(f, o);
  EXPECT_EQ(o.status, S_OK);
  sinkHolds(f, Bytes{'a', 0, 'b', 0, 'c', 0, 0, 0});
}

TEST(FaultSweep, RecordWriting) {
  static BYTE filler[300];
  std::fill(std::begin(filler), std::end(filler), BYTE{0x5A});
  sweepAll({
      {"initWrite with records open", Target::testCodec, inNestedRecord,
       [](Fixture& f, Outcome& o) { o.check("initWrite", f.api().initWrite()); },
       [](Fixture& f, const Outcome&) { EXPECT_EQ(f.codec()->mainStream(), nullptr); }},
      {"startRecord", Target::testCodec, [](Fixture& f) { ASSERT_EQ(f.api().initWrite(), S_OK); },
       [](Fixture& f, Outcome& o) { o.check("startRecord", f.api().startRecord(12, 0x0550), kStreamOrFail); }, {}},
      {"startRecord inside an open record", Target::testCodec, inOpenRecord,
       [](Fixture& f, Outcome& o) { o.check("startRecord", f.api().startRecord(2, 0x0550), kStreamOrFail); },
       recordStaysOpen(1, 0)},
      {"endRecord of an outermost 300-byte record", Target::testCodec,
       [](Fixture& f) {
         ASSERT_EQ(f.api().initWrite(), S_OK);
         ASSERT_EQ(f.api().startRecord(2000, 0x0551), S_OK);
         ASSERT_EQ(f.api().saveBlock(filler, sizeof filler), S_OK);
       },
       [](Fixture& f, Outcome& o) { o.check("endRecord", f.api().endRecord()); }, recordStaysOpen(2000, 0)},
      {"endRecord of a nested record", Target::testCodec, inNestedRecord,
       [](Fixture& f, Outcome& o) { o.check("endRecord", f.api().endRecord()); }, recordStaysOpen(2, 1)},
      {"endRecord of an empty record", Target::testCodec,
       [](Fixture& f) {
         ASSERT_EQ(f.api().initWrite(), S_OK);
         ASSERT_EQ(f.api().startRecord(7, 0x0550), S_OK);
       },
       [](Fixture& f, Outcome& o) { o.check("endRecord", f.api().endRecord()); }, recordStaysOpen(7, 0)},
      {"endRecord with nothing open", Target::testCodec, [](Fixture& f) { ASSERT_EQ(f.api().initWrite(), S_OK); },
       [](Fixture& f, Outcome& o) { o.check("endRecord", f.api().endRecord()); }, {}},
  });
}

// getWriteBuf hands over a buffer that is complete, or reports the failure with a count of 0; a
// buffer handed over is the host's either way.
std::function<void(Fixture&, Outcome&)> takingTheBuffer(Bytes expected) {
  return [=](Fixture& f, Outcome& o) {
    BYTE sentinel = 0;
    BYTE* bytes = &sentinel;
    ULONG count = 0xDEADBEEF;
    const HRESULT hr = f.api().getWriteBuf(&bytes, &count);
    const bool handedOver = bytes != &sentinel;
    const bool complete = handedOver && count == expected.size() &&
                          (count == 0 || std::memcmp(bytes, expected.data(), count) == 0);
    if (SUCCEEDED(hr) && !complete) o.breaks("getWriteBuf succeeded with an incomplete buffer");
    if (FAILED(hr) && count != 0 && !complete) o.breaks("a failed getWriteBuf reported a count for a partial buffer");
    if (o.check("getWriteBuf", hr)) {
      o.log.value(count);
    }
    if (handedOver) CoTaskMemFree(bytes);
  };
}

TEST(FaultSweep, GetWriteBuf) {
  sweepAll({
      {"getWriteBuf after two records", Target::testCodec,
       [](Fixture& f) {
         ASSERT_EQ(f.api().initWrite(), S_OK);
         ASSERT_EQ(f.api().startRecord(12, 0x0550), S_OK);
         ASSERT_EQ(f.api().saveUShort(7), S_OK);
         ASSERT_EQ(f.api().endRecord(), S_OK);
         ASSERT_EQ(f.api().startRecord(5, 0x0551), S_OK);
         ASSERT_EQ(f.api().endRecord(), S_OK);
       },
       takingTheBuffer({0x40, 0x0C, 0x02, 0x00, 0x07, 0x20, 0x05, 0x05, 0x51}), {}},
      {"getWriteBuf of an empty write", Target::testCodec, [](Fixture& f) { ASSERT_EQ(f.api().initWrite(), S_OK); },
       takingTheBuffer({}), {}},
      {"getWriteBuf of a stream being read", Target::testCodec, atFirstString,
       takingTheBuffer(qern::testing::sweep::sample()), {}},
  });
}

TEST(FaultSweep, ValueWriting) {
  static BYTE filler[300];
  std::fill(std::begin(filler), std::end(filler), BYTE{0x5A});
  sweepAll({
      {"saveByte", Target::testCodec, inOpenRecord, saving("saveByte", [](ISQERN3& q) { return q.saveByte(0x41); }), {}},
      {"saveChar", Target::testCodec, inOpenRecord, saving("saveChar", [](ISQERN3& q) { return q.saveChar(0x42); }), {}},
      {"saveSChar", Target::testCodec, inOpenRecord, saving("saveSChar", [](ISQERN3& q) { return q.saveSChar(-3); }),
       {}},
      {"saveShort", Target::testCodec, inOpenRecord, saving("saveShort", [](ISQERN3& q) { return q.saveShort(-2); }),
       {}},
      {"saveUShort", Target::testCodec, inOpenRecord,
       saving("saveUShort", [](ISQERN3& q) { return q.saveUShort(0xBEEF); }), {}},
      {"saveLong", Target::testCodec, inOpenRecord, saving("saveLong", [](ISQERN3& q) { return q.saveLong(-5); }), {}},
      {"saveULong", Target::testCodec, inOpenRecord,
       saving("saveULong", [](ISQERN3& q) { return q.saveULong(0xCAFEF00D); }), {}},
      {"saveDouble", Target::testCodec, inOpenRecord,
       saving("saveDouble", [](ISQERN3& q) { return q.saveDouble(1.0); }), {}},
      {"saveBlock of 300 bytes", Target::testCodec, inNestedRecord,
       saving("saveBlock", [](ISQERN3& q) { return q.saveBlock(filler, sizeof filler); }), {}},
      {"save16_8 of two bytes", Target::testCodec, inOpenRecord,
       saving("save16_8", [](ISQERN3& q) { return q.save16_8(300); }), {}},
      {"save32_16 of four bytes", Target::testCodec, inOpenRecord,
       saving("save32_16", [](ISQERN3& q) { return q.save32_16(40000); }), {}},
      {"saveEnum", Target::testCodec, inOpenRecord, saving("saveEnum", [](ISQERN3& q) { return q.saveEnum(5); }), {}},
      {"saveTwip", Target::testCodec, inOpenRecord, saving("saveTwip", [](ISQERN3& q) { return q.saveTwip(70000); }),
       {}},
      {"saveTwipPoint", Target::testCodec, inOpenRecord,
       saving("saveTwipPoint", [](ISQERN3& q) { return q.saveTwipPoint(1, 40000); }, kSaveOrFail), {}},
      {"saveTwipSize", Target::testCodec, inOpenRecord,
       saving("saveTwipSize", [](ISQERN3& q) { return q.saveTwipSize(40000, 2); }, kSaveOrFail), {}},
      {"saveTwipRect", Target::testCodec, inOpenRecord,
       saving("saveTwipRect", [](ISQERN3& q) { return q.saveTwipRect(2, 4, 1, 3); }, kSaveOrFail), {}},
      {"saveBSTR", Target::testCodec, inNestedRecord,
       [](Fixture& f, Outcome& o) { o.check("saveBSTR", f.api().saveBSTR(f.accented()), kSave); }, {}},
      {"saveBSTR of a null string", Target::testCodec, inOpenRecord,
       saving("saveBSTR", [](ISQERN3& q) { return q.saveBSTR(nullptr); }), {}},
      {"saveDate", Target::testCodec, inOpenRecord, saving("saveDate", [](ISQERN3& q) { return q.saveDate(kNoon); }),
       {}},
      {"saveTime", Target::testCodec, inOpenRecord, saving("saveTime", [](ISQERN3& q) { return q.saveTime(kNoon); }),
       {}},
      {"saveDateTime", Target::testCodec, inOpenRecord,
       saving("saveDateTime", [](ISQERN3& q) { return q.saveDateTime(kNoon); }), {}},
  });
}

TEST(FaultSweep, ComponentCreation) {
  sweepAll({
      {"class object and CreateInstance", Target::none, {},
       [](Fixture& f, Outcome& o) {
         IClassFactory* factory = nullptr;
         if (!o.check("DllGetClassObject",
                      DllGetClassObject(CLSID_QERN, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
           if (factory) o.breaks("a failed DllGetClassObject handed over a pointer");
           return;
         }
         ISQERN3* object = nullptr;
         const HRESULT hr = factory->CreateInstance(nullptr, IID_ISQERN3, reinterpret_cast<void**>(&object));
         factory->Release();
         if (FAILED(hr) && object) o.breaks("a failed CreateInstance handed over a pointer");
         if (o.check("CreateInstance", hr)) f.adopt(object);
       },
       {}},
  });
}

// Registration writes the module's keys through the registry script; a failure beneath it must come
// back as a status (any failure: registration passes on what the services answer), and registering
// afterwards must work.
std::string registryText() {
  size_t needed = 0;
  QernRegistryExportText(nullptr, 0, &needed);
  std::string text(needed, '\0');
  EXPECT_EQ(QernRegistryExportText(text.data(), text.size(), &needed), ERROR_SUCCESS);
  return text;
}

TEST(FaultSweep, Registration) {
  QernRegistryReset();
  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string registered = registryText();
  QernRegistryReset();
  // Registering over whatever a failed attempt left gives the whole registration.
  const auto registersAgain = [registered](Fixture&, const Outcome&) {
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(registryText(), registered);
  };
  sweepAll({
      {"DllRegisterServer", Target::testCodec, [](Fixture&) { QernRegistryReset(); },
       [](Fixture&, Outcome& o) { o.check("DllRegisterServer", DllRegisterServer(), kAnyFailure); }, registersAgain,
       [] { QernRegistryReset(); }},
      {"DllUnregisterServer", Target::testCodec,
       [](Fixture&) {
         QernRegistryReset();
         ASSERT_EQ(DllRegisterServer(), S_OK);
       },
       [](Fixture&, Outcome& o) { o.check("DllUnregisterServer", DllUnregisterServer(), kAnyFailure); }, registersAgain,
       [] { QernRegistryReset(); }},
  });
}

TEST(FaultSweep, HostSessions) {
  using namespace qern::testing::sweep;
  sweepAll({
      {"write nested records, strings, dates; take the buffer", Target::testCodec, {}, writeSession, {}},
      {"the same write through the component", Target::component, {}, writeSession, {}},
      {"walk a stream", Target::testCodec, {}, walkSession, {}},
      {"walk the host's own stream", Target::component, {}, hostStreamSession, {}},
      {"write, take the buffer, read it back", Target::component, {}, roundTripSession, {}},
  });
}

// The sessions the sweep compares against, checked byte for byte and value for value.
TEST(FaultSweep, TheSessionsWithoutFaultsGiveTheExpectedBytesAndValues) {
  Fixture f(Target::component);
  Outcome o;
  qern::testing::sweep::writeSession(f, o);
  ASSERT_EQ(o.status, S_OK) << o.step;
  BYTE* bytes = nullptr;
  ULONG count = 0;
  ASSERT_EQ(f.api().getWriteBuf(&bytes, &count), S_OK);
  EXPECT_EQ(Bytes(bytes, bytes + count), qern::testing::sweep::expectedWriteSessionBytes());
  CoTaskMemFree(bytes);

  ISQERN3& q = f.api();
  ASSERT_EQ(q.initRead(sampleBytes(), sampleSize()), S_OK);
  QERNHeaderDataTag h{};
  VARIANT_BOOL end = VARIANT_FALSE;
  const auto header = [&]() {
    EXPECT_EQ(q.loadHeader(&h, &end), S_OK);
    return std::vector<ULONG>{h.recordType, h.schema, h.byteValueLength, h.headerLength};
  };
  const auto text = [&]() {
    BSTR s = nullptr;
    EXPECT_EQ(q.loadBSTR(&s, &end), S_OK);
    std::u16string value(s ? s : u"", SysStringLen(s));
    SysFreeString(s);
    return value;
  };
  EXPECT_EQ(header(), (std::vector<ULONG>{12, 0x0550, 28, 3}));
  USHORT u16 = 0;
  ULONG u32 = 0;
  DATE date = 0;
  DOUBLE d = 0;
  EXPECT_EQ(q.load8_16(&u16, &end), S_OK);
  EXPECT_EQ(u16, 300);
  EXPECT_EQ(q.load16_32(&u32, &end), S_OK);
  EXPECT_EQ(u32, 32768u);
  EXPECT_EQ(q.loadUShort(&u16, &end), S_OK);
  EXPECT_EQ(u16, 7);
  EXPECT_EQ(text(), u"abc");
  EXPECT_EQ(q.loadDate(&date, &end), S_OK);
  EXPECT_EQ(date, 45000.0);
  EXPECT_EQ(q.loadTime(&date, &end), S_OK);
  EXPECT_EQ(date, 0.5);
  EXPECT_EQ(q.loadDouble(&d, &end), S_OK);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(header(), (std::vector<ULONG>{13, 0x0551, 5, 5}));
  EXPECT_EQ(q.readHeader(&h, &end), S_OK);
  EXPECT_EQ(h.recordType, 14);
  EXPECT_EQ(q.loadUShort(&u16, &end), S_OK);
  EXPECT_EQ(u16, 0x0102);
  EXPECT_EQ(header(), (std::vector<ULONG>{5, 0x0550, 8, 3}));
  EXPECT_EQ(text(), u"xyz");
  EXPECT_EQ(header(), (std::vector<ULONG>{3, 0x0550, 2, 6}));
  EXPECT_EQ(header(), (std::vector<ULONG>{2000, 0x0551, 3, 7}));
  EXPECT_EQ(text(), u"AB");
  EXPECT_EQ(header(), (std::vector<ULONG>{7, 0x0550, 0, 2}));
  header();
  EXPECT_EQ(end, VARIANT_TRUE);
}

}  // namespace

#else

TEST(FaultSweep, NeedsAFaultInjectionBuild) { GTEST_SKIP() << "built without QERN_FAULT_INJECTION"; }

#endif  // QERN_FAULT_INJECTION
